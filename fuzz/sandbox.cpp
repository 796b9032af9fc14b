/*
 * Confines the file calls of the process to one temporary folder by defining the open, fopen,
 * freopen, creat and truncate families itself. Each of these definitions first asks permitted(),
 * which lets everything through while no guard is alive and otherwise has allows() compare the
 * path with the folder, component by component. A refused call returns at once with EACCES; a
 * permitted one goes on to the library's function that real() looks up. The flag `guarded` and the
 * working folder, both set and put back by the guard, belong to the whole process, so they affect
 * every thread.
 */
#include "fuzz/sandbox.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A single flag, not a count: the end of any guard clears it, so guards must not overlap.
std::atomic<bool> guarded{false};

// Declared early because the three functions form a circle: make_folder() registers
// remove_folder(), which calls folder_path(), which calls make_folder().
void remove_folder();

std::string make_folder() {
  std::string pattern =
      (fs::temp_directory_path() / "tabfunc-fuzz-XXXXXX").string();
  // mkdtemp overwrites the six X's in place, so `pattern` holds the real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("tabfunc fuzz: mkdtemp");
    std::abort();
  }
  // Canonical, so that a lexical comparison with resolved paths is exact
  // even where the temporary folder lies behind a symbolic link.
  char* canonical = realpath(pattern.c_str(), nullptr);
  if (canonical == nullptr) {
    std::perror("tabfunc fuzz: realpath");
    std::abort();
  }
  std::string path(canonical);
  std::free(canonical);
  // Registered only once the folder exists, and only once, since the static in folder_path() runs
  // this function a single time.
  std::atexit(remove_folder);
  return path;
}

const std::string& folder_path() {
  // Never destroyed: the exit handler that removes the folder reads it.
  static const std::string* const path = new std::string(make_folder());
  return *path;
}

void remove_folder() {
  // exit() does not destroy automatic objects, so a guard may still count as alive here; clearing
  // the flag keeps the removal's own file calls from being checked.
  guarded = false;
  std::error_code ignored;
  fs::remove_all(folder_path(), ignored);
}

// Appends the components of `text` to `parts` as the kernel would resolve
// them; false when one of them is a symbolic link, whose target the
// lexical walk cannot see.
bool walk(std::string_view text, bool check_links,
          std::vector<std::string>* parts) {
  // `parts` may already hold a base folder, and the walk goes on from there. With /tmp/f as base,
  // "sub/../../x" gives tmp f sub, then tmp f, then tmp, then tmp x.
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) slash = text.size();
    const std::string_view part = text.substr(start, slash - start);
    // At the last component `slash` is the text's size, so `start` passes it and the loop ends.
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // At the root there is nothing to drop: "/.." is "/", as for the kernel.
      if (!parts->empty()) parts->pop_back();
      continue;
    }
    parts->emplace_back(part);
    if (!check_links) continue;
    // Every prefix is tested as soon as it grows, before a later ".." can drop it. In "up/../x"
    // with `up` a link, the kernel would go to the parent of the link's target, while dropping
    // `up` here would seem to stay in the folder.
    std::string joined;
    for (const std::string& piece : *parts) joined += "/" + piece;
    struct stat status;
    // A component that does not exist fails lstat and counts as no link, so a file about to be
    // created passes.
    if (lstat(joined.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
      return false;
    }
  }
  return true;
}

// Finds the absolute folder that a relative path starts from: the working folder, or the one open
// as `dirfd`, read from its link under /proc. False when it cannot be found, which allows() turns
// into a refusal.
bool base_folder(int dirfd, std::string* base) {
  char buffer[PATH_MAX];
  if (dirfd == AT_FDCWD) {
    if (getcwd(buffer, sizeof buffer) == nullptr) return false;
    *base = buffer;
    return true;
  }
  const std::string link = "/proc/self/fd/" + std::to_string(dirfd);
  const ssize_t length = readlink(link.c_str(), buffer, sizeof buffer - 1);
  if (length <= 0) return false;
  // readlink does not end its result with a null, so the length has to be given.
  base->assign(buffer, static_cast<std::size_t>(length));
  return true;
}

// The path may be used: no guard, or it stays inside the folder.
bool permitted(const char* path, int dirfd) {
  return !guarded || sandbox::allows(path, dirfd);
}

// Finds the next definition of `name` after this one in the library search order, which is the
// function the interposed one hides. A missing symbol aborts, so callers never get null.
template <typename function>
function* real(const char* name) {
  void* address = dlsym(RTLD_NEXT, name);
  if (address == nullptr) {
    std::fprintf(stderr, "tabfunc fuzz: no %s to forward to\n", name);
    std::abort();
  }
  return reinterpret_cast<function*>(address);
}

int refuse() {
  errno = EACCES;
  return -1;
}

FILE* refuse_stream() {
  errno = EACCES;
  return nullptr;
}

// O_TMPFILE shares a bit with O_DIRECTORY, so all its bits must be set; a plain nonzero test would
// also match an O_DIRECTORY open that has no mode argument.
bool takes_mode(int flags) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

using open_function = int(const char*, int, ...);
using openat_function = int(int, const char*, int, ...);
using fortified_open_function = int(const char*, int);
using fortified_openat_function = int(int, const char*, int);
using creat_function = int(const char*, mode_t);
using fopen_function = FILE*(const char*, const char*);
using freopen_function = FILE*(const char*, const char*, FILE*);
using truncate_function = int(const char*, off_t);
using truncate64_function = int(const char*, off64_t);

}  // namespace

namespace sandbox {

const std::string& folder() { return folder_path(); }

void clear_folder() {
  std::error_code error;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(folder_path(), error)) {
    // remove_all deletes a symbolic link itself, not what it points to. The folder stays, so the
    // path from folder() remains valid.
    fs::remove_all(entry.path(), error);
  }
}

bool allows(const char* path, int dirfd) {
  // The real call fails with EFAULT; nothing is opened.
  if (path == nullptr) return true;
  std::vector<std::string> parts;
  if (path[0] != '/') {
    std::string base;
    if (!base_folder(dirfd, &base)) return false;
    // The base comes from the kernel already resolved, so its links need no check.
    walk(base, false, &parts);
  }
  if (!walk(path, true, &parts)) return false;
  std::vector<std::string> inside;
  walk(folder_path(), false, &inside);
  // Also keeps the index below within `parts`. Comparing whole components rather than characters
  // keeps /tmp/ab from passing as inside /tmp/a.
  if (parts.size() < inside.size()) return false;
  for (std::size_t i = 0; i < inside.size(); ++i) {
    if (parts[i] != inside[i]) return false;
  }
  return true;
}

guard::guard() {
  char buffer[PATH_MAX];
  // The old folder is read before chdir replaces it, and the flag is set last, so that making the
  // folder on first use runs unchecked.
  if (getcwd(buffer, sizeof buffer) == nullptr ||
      chdir(folder_path().c_str()) != 0) {
    std::perror("tabfunc fuzz: entering the sandbox folder");
    std::abort();
  }
  previous_ = buffer;
  guarded = true;
}

guard::~guard() {
  guarded = false;
  if (chdir(previous_.c_str()) != 0) {
    std::perror("tabfunc fuzz: leaving the sandbox folder");
    std::abort();
  }
}

}  // namespace sandbox

// The interposed calls: defined in the executable, they take precedence over
// the C library's (and a sanitizer's) for the program and libstdc++ alike.
extern "C" {

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  // The mode is read only when the flags call for one, because otherwise the caller may not have
  // passed it and va_arg would be undefined. In that case 0 is forwarded and ignored.
  if (takes_mode(flags)) {
    va_list arguments;
    va_start(arguments, flags);
    mode = va_arg(arguments, mode_t);
    va_end(arguments);
  }
  if (!permitted(path, AT_FDCWD)) return refuse();
  // Looked up once, at the first permitted call, and kept.
  static open_function* const forward = real<open_function>("open");
  return forward(path, flags, mode);
}

// Code built for 64-bit file offsets calls the names ending in 64, which are symbols of their own,
// so each needs its own definition.
int open64(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (takes_mode(flags)) {
    va_list arguments;
    va_start(arguments, flags);
    mode = va_arg(arguments, mode_t);
    va_end(arguments);
  }
  if (!permitted(path, AT_FDCWD)) return refuse();
  static open_function* const forward = real<open_function>("open64");
  return forward(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
  mode_t mode = 0;
  if (takes_mode(flags)) {
    va_list arguments;
    va_start(arguments, flags);
    mode = va_arg(arguments, mode_t);
    va_end(arguments);
  }
  // A relative path is judged from `dirfd`, not from the working folder, just as the real call
  // will resolve it.
  if (!permitted(path, dirfd)) return refuse();
  static openat_function* const forward = real<openat_function>("openat");
  return forward(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
  mode_t mode = 0;
  if (takes_mode(flags)) {
    va_list arguments;
    va_start(arguments, flags);
    mode = va_arg(arguments, mode_t);
    va_end(arguments);
  }
  if (!permitted(path, dirfd)) return refuse();
  static openat_function* const forward = real<openat_function>("openat64");
  return forward(dirfd, path, flags, mode);
}

// What code built with _FORTIFY_SOURCE calls in place of open and openat.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the C library's name.
int __open_2(const char* path, int flags) {
  if (!permitted(path, AT_FDCWD)) return refuse();
  static fortified_open_function* const forward =
      real<fortified_open_function>("__open_2");
  return forward(path, flags);
}

// NOLINTNEXTLINE(bugprone-reserved-identifier): the C library's name.
int __open64_2(const char* path, int flags) {
  if (!permitted(path, AT_FDCWD)) return refuse();
  static fortified_open_function* const forward =
      real<fortified_open_function>("__open64_2");
  return forward(path, flags);
}

// NOLINTNEXTLINE(bugprone-reserved-identifier): the C library's name.
int __openat_2(int dirfd, const char* path, int flags) {
  if (!permitted(path, dirfd)) return refuse();
  static fortified_openat_function* const forward =
      real<fortified_openat_function>("__openat_2");
  return forward(dirfd, path, flags);
}

// NOLINTNEXTLINE(bugprone-reserved-identifier): the C library's name.
int __openat64_2(int dirfd, const char* path, int flags) {
  if (!permitted(path, dirfd)) return refuse();
  static fortified_openat_function* const forward =
      real<fortified_openat_function>("__openat64_2");
  return forward(dirfd, path, flags);
}

int creat(const char* path, mode_t mode) {
  if (!permitted(path, AT_FDCWD)) return refuse();
  static creat_function* const forward = real<creat_function>("creat");
  return forward(path, mode);
}

int creat64(const char* path, mode_t mode) {
  if (!permitted(path, AT_FDCWD)) return refuse();
  static creat_function* const forward = real<creat_function>("creat64");
  return forward(path, mode);
}

FILE* fopen(const char* path, const char* mode) {
  if (!permitted(path, AT_FDCWD)) return refuse_stream();
  static fopen_function* const forward = real<fopen_function>("fopen");
  return forward(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
  if (!permitted(path, AT_FDCWD)) return refuse_stream();
  static fopen_function* const forward = real<fopen_function>("fopen64");
  return forward(path, mode);
}

// A null path, which asks for a new mode on the same file, is let through by allows(). A refusal
// leaves `stream` open, because the real call, which closes it first, is not reached.
FILE* freopen(const char* path, const char* mode, FILE* stream) {
  if (!permitted(path, AT_FDCWD)) return refuse_stream();
  static freopen_function* const forward = real<freopen_function>("freopen");
  return forward(path, mode, stream);
}

FILE* freopen64(const char* path, const char* mode, FILE* stream) {
  if (!permitted(path, AT_FDCWD)) return refuse_stream();
  static freopen_function* const forward = real<freopen_function>("freopen64");
  return forward(path, mode, stream);
}

// noexcept repeats the C library's own declaration, which a definition in C++ has to match.
int truncate(const char* path, off_t length) noexcept {
  if (!permitted(path, AT_FDCWD)) return refuse();
  static truncate_function* const forward = real<truncate_function>("truncate");
  return forward(path, length);
}

int truncate64(const char* path, off64_t length) noexcept {
  if (!permitted(path, AT_FDCWD)) return refuse();
  static truncate64_function* const forward =
      real<truncate64_function>("truncate64");
  return forward(path, length);
}

}  // extern "C"
