// Names walked the kernel's way, one part at a time from the folder
// before, so that what is checked is what is used: no part is looked up
// twice by its whole name.

#include "platform/posix/path_walk.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/posix/file_calls.h"

namespace {

// As the kernel counts them before it gives up with ELOOP.
constexpr int max_links = 40;
// Tries at a part that changes between its look and its open (a folder
// made or swapped by another process meanwhile).
constexpr int max_changes = 40;
// Folders a walk makes: no name holds more parts than this.
constexpr int max_made_folders = PATH_MAX / 2;
// Tries at a fresh name before giving up with EEXIST.
constexpr int max_name_tries = 100;
// The longest part of a file's name kept in the name of a file made beside
// it, so that it stays within the 255 bytes a name may have.
constexpr std::size_t max_kept_name = 200;

#ifdef O_PATH
// A folder held only to look up names in: no read permission needed.
constexpr int folder_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool all_digits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
}

// The parts of `text` pushed so that the first is taken first (the last
// of the vector).
void push_parts(const std::string& text, std::vector<std::string>* parts) {
  std::vector<std::string> found;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t slash = std::min(text.find('/', at), text.size());
    if (slash > at) found.push_back(text.substr(at, slash - at));
    at = slash + 1;
  }
  parts->insert(parts->end(), found.rbegin(), found.rend());
}

std::string joined(const std::string& folder, const std::string& part) {
  return folder == "/" ? "/" + part : folder + "/" + part;
}

std::string parent_of(const std::string& folder) {
  const std::size_t slash = folder.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/"
                                                  : folder.substr(0, slash);
}

// A link in /proc (/dev/stdout leads to /proc/self/fd/1) names an open
// file or folder, not a path: its text is no name to follow.
bool in_proc(const std::string& folder) {
  return folder == "/proc" || starts_with(folder, "/proc/");
}

// The number of this process's own descriptor that the link `part` in the
// /proc folder `folder` stands for (/proc/PID/fd/N, or a thread's
// /proc/PID/task/TID/fd/N); -1 when it names another process's file or
// something else.
int own_descriptor(const std::string& folder, const std::string& part) {
  const std::string own = "/proc/" + std::to_string(getpid());
  if (!all_digits(part) || part.size() > 9) return -1;
  bool ours = folder == own + "/fd";
  if (!ours && starts_with(folder, own + "/task/")) {
    const std::string rest = folder.substr(own.size() + 6);
    const std::size_t slash = rest.find('/');
    ours = slash != std::string::npos && all_digits(rest.substr(0, slash)) &&
           rest.substr(slash) == "/fd";
  }
  return ours ? std::stoi(part) : -1;
}

// A sticky folder that everyone may write: anyone may plant a name in it,
// and remove only their own.
bool shared_sticky(const struct stat& folder) {
  const mode_t shared = S_ISVTX | S_IWOTH;
  return (folder.st_mode & shared) == shared;
}

// As the kernel's fs.protected_symlinks has it: anyone may plant a link in
// a shared sticky folder.
bool may_follow(const struct stat& folder, const struct stat& link) {
  return !shared_sticky(folder) || link.st_uid == geteuid() ||
         link.st_uid == folder.st_uid;
}

// The text of the link `part` in `folder`, read from the link itself where
// the system can open one, so that the text is that of the link checked.
bool link_text(int folder, const std::string& part, std::string* text,
               int* error) {
  const file_calls& calls = file_system();
  text->assign(PATH_MAX, '\0');
  ssize_t length = -1;
#ifdef O_PATH
  owned_descriptor link(
      calls.openat(folder, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0));
  struct stat seen = {};
  if (link.get() >= 0 && calls.fstat(link.get(), &seen) == 0 &&
      S_ISLNK(seen.st_mode)) {
    length = calls.readlinkat(link.get(), "", text->data(), text->size());
  } else if (link.get() >= 0) {
    // No longer a link: looked at again.
    *error = EAGAIN;
    return false;
  }
#else
  length = calls.readlinkat(folder, part.c_str(), text->data(), text->size());
#endif
  if (length < 0) {
    *error = errno;
    return false;
  }
  if (static_cast<std::size_t>(length) >= text->size()) {
    *error = ENAMETOOLONG;
    return false;
  }
  text->resize(static_cast<std::size_t>(length));
  // An empty link leads nowhere, as the kernel has it.
  if (text->empty()) {
    *error = ENOENT;
    return false;
  }
  return true;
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

// The root folder: the one named "/", where its parent is itself. An
// emulator that maps absolute names into a folder of its own (qemu's -L)
// maps "/" too; the root is then reached from the working folder by "..",
// which it leaves alone, as it leaves every name relative to a folder.
int open_root() {
  const file_calls& calls = file_system();
  owned_descriptor here(calls.openat(AT_FDCWD, "/", folder_flags, 0));
  for (int depth = 0; here.get() >= 0 && depth < PATH_MAX; ++depth) {
    owned_descriptor up(calls.openat(here.get(), "..", folder_flags, 0));
    struct stat seen = {};
    struct stat above = {};
    if (up.get() < 0 || calls.fstat(here.get(), &seen) != 0 ||
        calls.fstat(up.get(), &above) != 0) {
      return -1;
    }
    if (same_file(seen, above)) return here.release();
    if (depth == 0) {
      up.reset(calls.openat(AT_FDCWD, ".", folder_flags, 0));
    }
    here = std::move(up);
  }
  return -1;
}

// The folder the walk starts from, and its path.
bool open_start(bool absolute, owned_descriptor* folder, std::string* path,
                int* error) {
  const file_calls& calls = file_system();
  if (absolute) {
    folder->reset(open_root());
    *path = "/";
  } else {
    folder->reset(calls.openat(AT_FDCWD, ".", folder_flags, 0));
    // Only to tell /proc's links; a working folder with no name (removed)
    // is not in /proc.
    std::string where(PATH_MAX, '\0');
    *path =
        getcwd(where.data(), where.size()) != nullptr ? where.c_str() : "/.";
  }
  if (folder->get() < 0) {
    *error = errno;
    return false;
  }
  return true;
}

// The walk of walk_name and walk_folder: a name that ends in a folder is
// that folder where `to_folder`, and only then are missing folders made,
// where `make_folders`.
bool walk(const std::string& name, bool to_folder, bool make_folders,
          walked_name* out, int* error) {
  const file_calls& calls = file_system();
  *error = 0;
  // The kernel's own limit on a name handed to it whole.
  if (name.size() >= PATH_MAX) {
    *error = ENAMETOOLONG;
    return false;
  }
  if (name.empty()) {
    *error = ENOENT;
    return false;
  }
  if (!open_start(name[0] == '/', &out->folder, &out->folder_path, error)) {
    return false;
  }
  std::vector<std::string> parts;
  push_parts(name, &parts);
  // "x/" must be a folder, as must a link's target written so.
  bool must_be_folder = name.back() == '/';
  int links = 0;
  int changes = 0;
  int made_folders = 0;
  while (!parts.empty()) {
    const std::string part = parts.back();
    parts.pop_back();
    const bool last = parts.empty();
    if (part == ".") continue;
    if (part == "..") {
      // Never a link: the folder's own parent, whatever led to it.
      out->folder.reset(calls.openat(out->folder.get(), "..", folder_flags, 0));
      if (out->folder.get() < 0) {
        *error = errno;
        return false;
      }
      out->folder_path = parent_of(out->folder_path);
      continue;
    }
    struct stat seen = {};
    if (calls.fstatat(out->folder.get(), part.c_str(), &seen,
                      AT_SYMLINK_NOFOLLOW) != 0) {
      const int failure = errno;
      if (failure == ENOENT && make_folders) {
        const bool made =
            calls.mkdirat(out->folder.get(), part.c_str(), 0700) == 0;
        if (!made && errno != EEXIST) {
          *error = errno;
          return false;
        }
        parts.push_back(part);
        // A folder made here is looked at again as any other; one that
        // another made first is a change, as is one made here that went
        // again, past as many as a name can hold.
        if (made ? ++made_folders > max_made_folders
                 : ++changes > max_changes) {
          *error = ELOOP;
          return false;
        }
        continue;
      }
      if (failure == ENOENT && last && !to_folder) {
        // To be made: "x/" as a file is a folder that cannot be.
        if (must_be_folder) {
          *error = EISDIR;
          return false;
        }
        out->last = part;
        out->exists = false;
        return true;
      }
      *error = failure;
      return false;
    }
    if (S_ISLNK(seen.st_mode) && in_proc(out->folder_path)) {
      if (last && !to_folder) {
        out->last = part;
        out->exists = true;
        out->seen = seen;
        out->descriptor = own_descriptor(out->folder_path, part);
        out->what = out->descriptor >= 0 ? walked_name::kind::own_descriptor
                                         : walked_name::kind::open_file;
        return true;
      }
      // A folder of /proc's (/proc/self, /proc/self/cwd): taken as the
      // kernel takes it, and named by its text where that is a path.
      std::string text;
      if (!link_text(out->folder.get(), part, &text, error)) return false;
      owned_descriptor next(
          calls.openat(out->folder.get(), part.c_str(), folder_flags, 0));
      if (next.get() < 0) {
        *error = errno;
        return false;
      }
      out->folder = std::move(next);
      out->folder_path = text[0] == '/' ? text : joined(out->folder_path, text);
      if (++links > max_links) {
        *error = ELOOP;
        return false;
      }
      continue;
    }
    if (S_ISLNK(seen.st_mode)) {
      if (++links > max_links) {
        *error = ELOOP;
        return false;
      }
      struct stat folder = {};
      if (calls.fstat(out->folder.get(), &folder) != 0) {
        *error = errno;
        return false;
      }
      if (!may_follow(folder, seen)) {
        *error = EACCES;
        return false;
      }
      std::string text;
      if (!link_text(out->folder.get(), part, &text, error)) {
        if (*error != EAGAIN || ++changes > max_changes) return false;
        parts.push_back(part);
        continue;
      }
      if (last && text.back() == '/') must_be_folder = true;
      push_parts(text, &parts);
      if (text[0] == '/' &&
          !open_start(true, &out->folder, &out->folder_path, error)) {
        return false;
      }
      continue;
    }
    if (S_ISDIR(seen.st_mode)) {
      if (last && !to_folder) {
        *error = EISDIR;
        return false;
      }
      owned_descriptor next(calls.openat(out->folder.get(), part.c_str(),
                                         folder_flags | O_NOFOLLOW, 0));
      if (next.get() < 0) {
        const int failure = errno;
        // Made a link, or no longer there, since it was looked at.
        if ((failure == ELOOP || failure == ENOTDIR || failure == ENOENT) &&
            ++changes <= max_changes) {
          parts.push_back(part);
          continue;
        }
        *error = failure;
        return false;
      }
      out->folder = std::move(next);
      out->folder_path = joined(out->folder_path, part);
      continue;
    }
    if (!last || must_be_folder || to_folder) {
      *error = ENOTDIR;
      return false;
    }
    out->last = part;
    out->exists = true;
    out->seen = seen;
    return true;
  }
  // The name ends in a folder: "/", ".", "..", "x/." and the like.
  if (!to_folder) {
    *error = EISDIR;
    return false;
  }
  out->last.clear();
  return true;
}

}  // namespace

bool same_file(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

owned_descriptor& owned_descriptor::operator=(
    owned_descriptor&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

void owned_descriptor::reset(int descriptor) {
  if (descriptor_ >= 0) file_system().close(descriptor_);
  descriptor_ = descriptor;
}

bool may_create_over(const struct stat& folder, const struct stat& seen) {
  if (!shared_sticky(folder)) return true;
  if (!S_ISREG(seen.st_mode) && !S_ISFIFO(seen.st_mode)) return true;
  return seen.st_uid == geteuid() || seen.st_uid == folder.st_uid;
}

bool walk_name(const std::string& name, bool make_folders, walked_name* out,
               int* error) {
  return walk(name, make_folders, make_folders, out, error);
}

bool walk_folder(const std::string& name, walked_name* out, int* error) {
  return walk(name, true, false, out, error);
}

int open_seen(int folder, const std::string& name, const struct stat* seen,
              int flags, struct stat* now, int* error) {
  const file_calls& calls = file_system();
  const int descriptor = calls.openat(
      folder, name.c_str(),
      flags | O_CLOEXEC | O_NOCTTY | (seen != nullptr ? O_NOFOLLOW : 0), 0);
  if (descriptor < 0) {
    *error = errno;
    // A link or nothing where the walk saw a file: looked at again.
    if (seen != nullptr && (*error == ELOOP || *error == ENOENT)) {
      *error = EAGAIN;
    }
    return -1;
  }
  if (calls.fstat(descriptor, now) != 0) {
    *error = errno;
    calls.close(descriptor);
    return -1;
  }
  if (seen != nullptr && !same_file(*now, *seen)) {
    calls.close(descriptor);
    *error = EAGAIN;
    return -1;
  }
  return descriptor;
}

int make_fresh_file(int folder, const std::string& name, const char* tag,
                    mode_t mode, std::string* made, int* error) {
  const file_calls& calls = file_system();
  const std::string prefix =
      "." + name.substr(0, max_kept_name) + ".tabfunc-" + tag;
  for (int tries = 0; tries < max_name_tries; ++tries) {
    *made = prefix + random_letters(6);
    const int descriptor = calls.openat(
        folder, made->c_str(),
        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
    if (descriptor >= 0) return descriptor;
    if (errno != EEXIST && errno != EINTR) {
      *error = errno;
      return -1;
    }
  }
  *error = EEXIST;
  return -1;
}
