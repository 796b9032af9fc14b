// The POSIX side of result_file: links, modes, owners, O_EXCL and rename.

#include "platform/result_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

namespace {

// As the kernel counts them before it gives up with ELOOP.
constexpr int max_links = 40;
// Tries at a fresh temporary name before giving up with EEXIST.
constexpr int max_name_tries = 100;
// The longest part of the file's name kept in the temporary's name, so that
// it stays within the 255 bytes a name may have.
constexpr std::size_t max_kept_name = 200;

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool starts_with(const std::string& text, const char* prefix) {
  return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// A link in /proc (/dev/stdout leads to /proc/self/fd/1) names an open
// file, not a path: replacing what it points at would not reach the file.
bool names_an_open_file(const std::string& link) {
  std::unique_ptr<char, decltype(&std::free)> folder(
      realpath(folder_of(link).c_str(), nullptr), &std::free);
  return folder != nullptr && (std::string(folder.get()) == "/proc" ||
                               starts_with(folder.get(), "/proc/"));
}

// Follows the symbolic links of `name` to the path of the file they lead
// to, which may not exist. False with *error set on a loop; *open_file is
// set when a link names an open file.
bool follow_links(const std::string& name, std::string* path, bool* open_file,
                  int* error) {
  *path = name;
  *open_file = false;
  for (int hops = 0;; ++hops) {
    struct stat own = {};
    if (lstat(path->c_str(), &own) != 0 || !S_ISLNK(own.st_mode)) return true;
    if (hops == max_links) {
      *error = ELOOP;
      return false;
    }
    if (names_an_open_file(*path)) {
      *open_file = true;
      return true;
    }
    std::string text(PATH_MAX, '\0');
    const ssize_t length = readlink(path->c_str(), text.data(), text.size());
    if (length < 0 || static_cast<std::size_t>(length) >= text.size()) {
      return true;
    }
    text.resize(static_cast<std::size_t>(length));
    // Relative to the link's folder, as the system takes it.
    *path = text[0] == '/' ? text : folder_of(*path) + "/" + text;
  }
}

std::string random_letters(std::size_t count) {
  static constexpr char letters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937_64 source(std::random_device{}() ^
                                static_cast<std::uint64_t>(getpid()));
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += letters[source() % (sizeof letters - 1)];
  }
  return text;
}

// Makes a fresh temporary beside `target` with `mode` (less the umask);
// -1 with *error set when none can be made.
int make_temporary(const std::string& target, mode_t mode, std::string* name,
                   int* error) {
  const std::string prefix = folder_of(target) + "/." +
                             base_of(target).substr(0, max_kept_name) +
                             ".tabfunc-";
  for (int tries = 0; tries < max_name_tries; ++tries) {
    *name = prefix + random_letters(6);
    const int descriptor =
        ::open(name->c_str(),
               O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
    if (descriptor >= 0) return descriptor;
    if (errno != EEXIST && errno != EINTR) {
      *error = errno;
      return -1;
    }
  }
  *error = EEXIST;
  return -1;
}

// Gives the temporary the owner and the permission bits of the file it
// replaces; false when the owner cannot be kept.
bool take_after(int descriptor, const struct stat& old) {
  struct stat own = {};
  if (fstat(descriptor, &own) != 0) return false;
  if ((own.st_uid != old.st_uid || own.st_gid != old.st_gid) &&
      fchown(descriptor, old.st_uid, old.st_gid) != 0) {
    return false;
  }
  // After fchown, which may clear the set-id bits.
  return fchmod(descriptor, old.st_mode & 07777) == 0;
}

// Failures to make a temporary after which the file is written in place:
// the folder takes no new file, while the file may take writing.
bool worth_writing_in_place(int error) {
  return error == EACCES || error == EPERM || error == EROFS ||
         error == ENAMETOOLONG || error == EEXIST || error == ENOENT ||
         error == ENOTDIR;
}

}  // namespace

result_file::~result_file() {
  if (open_) discard();
}

std::FILE* result_file::open(const std::string& name, int* error) {
  *error = 0;
  bool open_file = false;
  if (!follow_links(name, &target_, &open_file, error)) return nullptr;
  in_place_ = true;
  struct stat old = {};
  const bool exists = !open_file && stat(target_.c_str(), &old) == 0;
  int descriptor = -1;
  if (open_file) {
    target_ = name;
  } else if (!exists || (S_ISREG(old.st_mode) && old.st_nlink == 1)) {
    struct stat folder = {};
    // A file mounted over cannot be renamed over.
    const bool mounted = exists &&
                         stat(folder_of(target_).c_str(), &folder) == 0 &&
                         folder.st_dev != old.st_dev;
    if (exists) {
      // A file the user may not write is not replaced either.
      const int probe =
          ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (probe < 0) {
        *error = errno;
        return nullptr;
      }
      ::close(probe);
    }
    int made = 0;
    if (!mounted) {
      descriptor =
          make_temporary(target_, exists ? 0600 : 0666, &temporary_, &made);
    }
    if (descriptor >= 0 && exists && !take_after(descriptor, old)) {
      ::close(descriptor);
      ::unlink(temporary_.c_str());
      descriptor = -1;
    } else if (descriptor < 0 && !mounted && !worth_writing_in_place(made)) {
      *error = made;
      return nullptr;
    }
    in_place_ = descriptor < 0;
    if (in_place_) temporary_.clear();
  }
  if (in_place_) {
    errno = 0;
    descriptor =
        ::open(target_.c_str(),
               O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
    if (descriptor < 0) {
      *error = errno;
      return nullptr;
    }
    struct stat now = {};
    regular_ = fstat(descriptor, &now) == 0 && S_ISREG(now.st_mode);
    created_ = !exists && regular_;
  }
  std::FILE* file = fdopen(descriptor, "w");
  if (file == nullptr) {
    *error = errno != 0 ? errno : ENOMEM;
    ::close(descriptor);
    open_ = true;
    discard();
    return nullptr;
  }
  open_ = true;
  return file;
}

bool result_file::commit(int* error) {
  if (!open_) return false;
  if (!in_place_ && std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    *error = errno;
    discard();
    return false;
  }
  open_ = false;
  return true;
}

result_file::leftover result_file::discard() {
  open_ = false;
  if (!in_place_) {
    ::unlink(temporary_.c_str());
    return leftover::untouched;
  }
  if (!regular_) return leftover::as_it_is;
  if (created_) {
    ::unlink(target_.c_str());
    return leftover::untouched;
  }
  return ::truncate(target_.c_str(), 0) == 0 ? leftover::emptied
                                             : leftover::partial;
}
