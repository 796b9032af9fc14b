// The POSIX side of result_file: links, modes, owners, extended
// attributes, O_EXCL, fsync and rename.

#include "platform/result_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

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
// Sets *folder to the link's folder as the system resolves it.
bool names_an_open_file(const std::string& link, std::string* folder) {
  std::unique_ptr<char, decltype(&std::free)> real(
      realpath(folder_of(link).c_str(), nullptr), &std::free);
  if (real == nullptr) return false;
  *folder = real.get();
  return *folder == "/proc" || starts_with(*folder, "/proc/");
}

bool all_digits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
}

// The number of this process's own descriptor that the link `link` in the
// /proc folder `folder` stands for (/proc/PID/fd/N, or a thread's
// /proc/PID/task/TID/fd/N); -1 when it names another process's file or
// something else.
int own_descriptor(const std::string& link, const std::string& folder) {
  const std::string own = "/proc/" + std::to_string(getpid());
  const std::string number = base_of(link);
  if (!all_digits(number) || number.size() > 9) return -1;
  bool ours = folder == own + "/fd";
  if (!ours && starts_with(folder, (own + "/task/").c_str())) {
    const std::string rest = folder.substr(own.size() + 6);
    const std::size_t slash = rest.find('/');
    ours = slash != std::string::npos && all_digits(rest.substr(0, slash)) &&
           rest.substr(slash) == "/fd";
  }
  return ours ? std::stoi(number) : -1;
}

// As the kernel's fs.protected_symlinks has it, whatever it is set to: in
// a sticky folder that everyone may write, a link is followed only by its
// owner or when the folder's owner owns it. Anyone may plant a link there.
bool may_follow(const std::string& link, const struct stat& own) {
  struct stat folder = {};
  if (stat(folder_of(link).c_str(), &folder) != 0) return false;
  const mode_t shared = S_ISVTX | S_IWOTH;
  return (folder.st_mode & shared) != shared || own.st_uid == geteuid() ||
         own.st_uid == folder.st_uid;
}

// Where the symbolic links of a name lead.
struct followed {
  std::string path;        // the file they lead to, which may not exist
  bool open_file = false;  // a link in /proc: path is that link
  int descriptor = -1;     // this process's descriptor that link names
};

// Follows the symbolic links of `name`. False with *error set on a loop,
// and with EACCES on a link the kernel's rule above would not follow.
bool follow_links(const std::string& name, followed* out, int* error) {
  out->path = name;
  for (int hops = 0;; ++hops) {
    struct stat own = {};
    if (lstat(out->path.c_str(), &own) != 0 || !S_ISLNK(own.st_mode)) {
      return true;
    }
    if (hops == max_links) {
      *error = ELOOP;
      return false;
    }
    if (!may_follow(out->path, own)) {
      *error = EACCES;
      return false;
    }
    std::string folder;
    if (names_an_open_file(out->path, &folder)) {
      out->open_file = true;
      out->descriptor = own_descriptor(out->path, folder);
      return true;
    }
    std::string text(PATH_MAX, '\0');
    const ssize_t length =
        readlink(out->path.c_str(), text.data(), text.size());
    if (length < 0 || static_cast<std::size_t>(length) >= text.size()) {
      return true;
    }
    text.resize(static_cast<std::size_t>(length));
    // Relative to the link's folder, as the system takes it.
    out->path = text[0] == '/' ? text : folder_of(out->path) + "/" + text;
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
    const int descriptor = ::open(
        name->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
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

#ifdef __linux__
// The names of the extended attributes of the open file, each ended by a
// NUL; false when they cannot be listed. None where the file system has
// none.
bool attribute_names(int descriptor, std::vector<char>* names) {
  for (;;) {
    const ssize_t size = flistxattr(descriptor, nullptr, 0);
    if (size < 0) {
      names->clear();
      return errno == ENOTSUP;
    }
    names->resize(static_cast<std::size_t>(size));
    if (size == 0) return true;
    const ssize_t got = flistxattr(descriptor, names->data(), names->size());
    if (got >= 0) {
      names->resize(static_cast<std::size_t>(got));
      return true;
    }
    // Grown since it was measured: measure again.
    if (errno != ERANGE) return false;
  }
}

bool attribute_value(int descriptor, const char* name,
                     std::vector<char>* value) {
  for (;;) {
    const ssize_t size = fgetxattr(descriptor, name, nullptr, 0);
    if (size < 0) return false;
    value->resize(static_cast<std::size_t>(size));
    const ssize_t got =
        fgetxattr(descriptor, name, value->data(), value->size());
    if (got >= 0) {
      value->resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

bool listed(const std::vector<char>& names, const char* name) {
  for (std::size_t at = 0; at < names.size();) {
    const char* here = names.data() + at;
    if (std::char_traits<char>::compare(
            here, name, std::char_traits<char>::length(name) + 1) == 0) {
      return true;
    }
    at += std::char_traits<char>::length(here) + 1;
  }
  return false;
}

// Gives the temporary the extended attributes of the file it replaces, its
// access ACL (system.posix_acl_access) among them, and only those: an ACL
// the folder's default gave it goes. False when any cannot be carried over.
bool copy_attributes(int from, int to) {
  std::vector<char> wanted;
  std::vector<char> present;
  if (!attribute_names(from, &wanted) || !attribute_names(to, &present)) {
    return false;
  }
  for (std::size_t at = 0; at < present.size();) {
    const char* name = present.data() + at;
    at += std::char_traits<char>::length(name) + 1;
    if (!listed(wanted, name) && fremovexattr(to, name) != 0) return false;
  }
  std::vector<char> value;
  std::vector<char> already;
  for (std::size_t at = 0; at < wanted.size();) {
    const char* name = wanted.data() + at;
    at += std::char_traits<char>::length(name) + 1;
    if (!attribute_value(from, name, &value)) return false;
    // A label the system gave the new file already (security.selinux) may
    // not be set again by this user.
    if (attribute_value(to, name, &already) && already == value) continue;
    if (fsetxattr(to, name, value.data(), value.size(), 0) != 0) return false;
  }
  return true;
}
#else
bool copy_attributes(int from, int to) {
  static_cast<void>(from);
  static_cast<void>(to);
  return true;
}
#endif

// Mount identities where the system tells them: a file bind-mounted over
// lies on the same device as its folder, and cannot be renamed over either.
bool mounted_apart(const std::string& file, const std::string& folder,
                   const struct stat& file_stat,
                   const struct stat& folder_stat) {
  if (file_stat.st_dev != folder_stat.st_dev) return true;
#if defined(__linux__) && defined(STATX_MNT_ID)
  struct statx file_mount = {};
  struct statx folder_mount = {};
  if (statx(AT_FDCWD, file.c_str(), 0, STATX_MNT_ID, &file_mount) == 0 &&
      statx(AT_FDCWD, folder.c_str(), 0, STATX_MNT_ID, &folder_mount) == 0 &&
      (file_mount.stx_mask & folder_mount.stx_mask & STATX_MNT_ID) != 0) {
    return file_mount.stx_mnt_id != folder_mount.stx_mnt_id;
  }
#else
  static_cast<void>(file);
  static_cast<void>(folder);
#endif
  return false;
}

// Writes the whole of the open file `from` over `to` from its start, and
// cuts `to` to that length; false with errno set on a failure.
bool copy_contents(int from, int to) {
  static constexpr std::size_t piece = std::size_t{1} << 16;
  std::unique_ptr<char[]> buffer(new char[piece]);
  off_t offset = 0;
  for (;;) {
    const ssize_t got = pread(from, buffer.get(), piece, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put =
          pwrite(to, buffer.get() + done, static_cast<std::size_t>(got - done),
                 offset + done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        if (put == 0) errno = EIO;
        return false;
      }
      done += put;
    }
    offset += got;
  }
  return ftruncate(to, offset) == 0 && fsync(to) == 0;
}

// After a rename: the folder's entry made durable, where the file system
// can. The file has its new contents either way, so a failure here is not
// the write's.
void sync_folder(const std::string& path) {
  const int folder =
      ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  fsync(folder);
  ::close(folder);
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
  if (kept_ >= 0) ::close(kept_);
}

std::FILE* result_file::open(const std::string& name, int* error) {
  *error = 0;
  followed where;
  if (!follow_links(name, &where, error)) return nullptr;
  target_ = where.path;
  in_place_ = true;
  int descriptor = -1;
  if (where.descriptor >= 0) return open_descriptor(where.descriptor, error);
  struct stat old = {};
  const bool exists = !where.open_file && stat(target_.c_str(), &old) == 0;
  if (where.open_file) {
    target_ = name;
  } else if (!exists || (S_ISREG(old.st_mode) && old.st_nlink == 1)) {
    struct stat folder = {};
    // A file mounted over cannot be renamed over.
    const bool mounted =
        exists && stat(folder_of(target_).c_str(), &folder) == 0 &&
        mounted_apart(target_, folder_of(target_), old, folder);
    // The file itself, open for its extended attributes; it also tells
    // whether the user may write it: a file he may not is not replaced.
    int present = -1;
    if (exists) {
      present = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (present < 0) {
        *error = errno;
        return nullptr;
      }
    }
    int made = 0;
    if (!mounted) {
      descriptor =
          make_temporary(target_, exists ? 0600 : 0666, &temporary_, &made);
    }
    if (descriptor >= 0 && exists &&
        (!take_after(descriptor, old) ||
         !copy_attributes(present, descriptor))) {
      ::close(descriptor);
      ::unlink(temporary_.c_str());
      descriptor = -1;
    } else if (descriptor < 0 && !mounted && !worth_writing_in_place(made)) {
      if (present >= 0) ::close(present);
      *error = made;
      return nullptr;
    }
    if (present >= 0) ::close(present);
    in_place_ = descriptor < 0;
    if (in_place_) temporary_.clear();
  }
  if (in_place_) {
    descriptor = open_in_place(exists, error);
    if (descriptor < 0) return nullptr;
  }
  return open_stream(descriptor, error);
}

int result_file::open_in_place(bool exists, int* error) {
  const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
  int descriptor = -1;
  errno = 0;
  if (!exists) {
    // Only a file this open made is removed again on a failure.
    descriptor = ::open(target_.c_str(), flags | O_CREAT | O_EXCL, 0666);
    created_ = descriptor >= 0;
  }
  if (descriptor < 0 && (exists || errno == EEXIST)) {
    descriptor = ::open(target_.c_str(), flags | O_TRUNC);
  }
  if (descriptor < 0) {
    *error = errno;
    return -1;
  }
  struct stat now = {};
  regular_ = fstat(descriptor, &now) == 0 && S_ISREG(now.st_mode);
  created_ = created_ && regular_;
  return descriptor;
}

std::FILE* result_file::open_descriptor(int number, int* error) {
  // As it stands: at its offset, append mode kept, never truncated, and
  // never removed or renamed, whatever becomes of the write.
  const int flags = fcntl(number, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
    *error = EBADF;
    return nullptr;
  }
  const int descriptor = fcntl(number, F_DUPFD_CLOEXEC, 3);
  if (descriptor < 0) {
    *error = errno;
    return nullptr;
  }
  descriptor_ = true;
  struct stat now = {};
  regular_ = fstat(descriptor, &now) == 0 && S_ISREG(now.st_mode);
  return open_stream(descriptor, error);
}

std::FILE* result_file::open_stream(int descriptor, int* error) {
  // Kept for fsync and for what a discard leaves; the stream's own is
  // closed by the caller.
  kept_ = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
  start_ = kept_ >= 0 ? lseek(kept_, 0, SEEK_CUR) : -1;
  std::FILE* file = kept_ >= 0 ? fdopen(descriptor, "w") : nullptr;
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
  if (in_place_) {
    open_ = false;
    return true;
  }
  // The bytes on the disk before the name: a power cut after the rename
  // must not find the file empty or cut short.
  if (fsync(kept_) != 0) {
    *error = errno;
    discard();
    return false;
  }
  if (std::rename(temporary_.c_str(), target_.c_str()) == 0) {
    sync_folder(target_);
    open_ = false;
    return true;
  }
  // A file mounted over that its device did not show (EBUSY), or one that
  // is not where its folder is (EXDEV): written in place after all.
  if (errno == EBUSY || errno == EXDEV) return commit_in_place(error);
  *error = errno;
  discard();
  return false;
}

bool result_file::commit_in_place(int* error) {
  ::unlink(temporary_.c_str());
  in_place_ = true;
  const int descriptor =
      ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    *error = errno;
    left_ = leftover::untouched;
    open_ = false;
    return false;
  }
  regular_ = true;
  const bool copied = copy_contents(kept_, descriptor);
  const int copy_error = errno;
  ::close(descriptor);
  if (copied) {
    open_ = false;
    return true;
  }
  *error = copy_error;
  discard();
  return false;
}

result_file::leftover result_file::discard() {
  if (!open_) return left_;
  open_ = false;
  left_ = leave();
  return left_;
}

result_file::leftover result_file::leave() {
  if (!in_place_) {
    ::unlink(temporary_.c_str());
    return leftover::untouched;
  }
  if (!regular_) return leftover::as_it_is;
  if (descriptor_) {
    // What was written stays where it went.
    const bool moved = kept_ < 0 || lseek(kept_, 0, SEEK_CUR) != start_;
    return moved ? leftover::partial : leftover::untouched;
  }
  if (created_) {
    ::unlink(target_.c_str());
    return leftover::untouched;
  }
  return ::truncate(target_.c_str(), 0) == 0 ? leftover::emptied
                                             : leftover::partial;
}
