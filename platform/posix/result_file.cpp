// The POSIX side of result_file: the name walked part by part, links,
// modes, owners, extended attributes, O_EXCL, fsync and rename, and the
// copy that a write in place keeps of the old bytes. Every call that
// touches the file system goes through file_system(), so that a test can
// make each of them fail.

#include "platform/result_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/posix/file_calls.h"
#include "platform/posix/path_walk.h"

namespace {

// Walks of a name whose last part changes under them (another process
// swapping names) before giving up with EAGAIN.
constexpr int max_walks = 10;
// Bytes written between two requests to start their writeback: large enough
// that the requests cost nothing, small enough that the final fsync finds
// little left to wait for.
constexpr long long writeback_step = 8LL << 20;
// The piece a copy moves at a time where the kernel cannot copy itself.
constexpr std::size_t copy_piece = std::size_t{1} << 16;

// Gives the temporary the owner and the permission bits of the file it
// replaces; false when the owner cannot be kept.
bool take_after(int descriptor, const struct stat& old) {
  const file_calls& calls = file_system();
  struct stat own = {};
  if (calls.fstat(descriptor, &own) != 0) return false;
  if ((own.st_uid != old.st_uid || own.st_gid != old.st_gid) &&
      calls.fchown(descriptor, old.st_uid, old.st_gid) != 0) {
    return false;
  }
  // After fchown, which may clear the set-id bits.
  return calls.fchmod(descriptor, old.st_mode & 07777) == 0;
}

// The names of the extended attributes of the open file, each ended by a
// NUL; false when they cannot be listed. None where the file system has
// none.
bool attribute_names(int descriptor, std::vector<char>* names) {
  const file_calls& calls = file_system();
  for (;;) {
    const ssize_t size = calls.flistxattr(descriptor, nullptr, 0);
    if (size < 0) {
      names->clear();
      return errno == ENOTSUP;
    }
    names->resize(static_cast<std::size_t>(size));
    if (size == 0) return true;
    const ssize_t got =
        calls.flistxattr(descriptor, names->data(), names->size());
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
  const file_calls& calls = file_system();
  for (;;) {
    const ssize_t size = calls.fgetxattr(descriptor, name, nullptr, 0);
    if (size < 0) return false;
    value->resize(static_cast<std::size_t>(size));
    const ssize_t got =
        calls.fgetxattr(descriptor, name, value->data(), value->size());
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
  const file_calls& calls = file_system();
  std::vector<char> wanted;
  std::vector<char> present;
  if (!attribute_names(from, &wanted) || !attribute_names(to, &present)) {
    return false;
  }
  for (std::size_t at = 0; at < present.size();) {
    const char* name = present.data() + at;
    at += std::char_traits<char>::length(name) + 1;
    if (!listed(wanted, name) && calls.fremovexattr(to, name) != 0) {
      return false;
    }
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
    if (calls.fsetxattr(to, name, value.data(), value.size(), 0) != 0) {
      return false;
    }
  }
  return true;
}

// A file bind-mounted over lies on the same device as its folder where
// only the mount identities tell them apart, and cannot be renamed over.
bool mounted_apart(int file, int folder, const struct stat& file_stat,
                   const struct stat& folder_stat) {
  if (file_stat.st_dev != folder_stat.st_dev) return true;
  const file_calls& calls = file_system();
  unsigned long long file_mount = 0;
  unsigned long long folder_mount = 0;
  return calls.mount_id(file, &file_mount) == 0 &&
         calls.mount_id(folder, &folder_mount) == 0 &&
         file_mount != folder_mount;
}

// Copies bytes [0, size) of `from` over `to` at the same offsets, with
// single reads and writes; false with errno set on a failure.
bool copy_by_pieces(int from, int to, long long size) {
  const file_calls& calls = file_system();
  std::unique_ptr<char[]> buffer(new char[copy_piece]);
  for (long long offset = 0; offset < size;) {
    const std::size_t wanted = static_cast<std::size_t>(
        std::min<long long>(size - offset, copy_piece));
    const ssize_t got =
        calls.pread(from, buffer.get(), wanted, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    // Shorter than it was measured: what is there is copied.
    if (got == 0) return true;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = calls.pwrite(to, buffer.get() + done,
                                       static_cast<std::size_t>(got - done),
                                       static_cast<off_t>(offset + done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        if (put == 0) errno = EIO;
        return false;
      }
      done += put;
    }
    offset += got;
  }
  return true;
}

// Copies the first `size` bytes of `from` over `to`: inside the kernel
// where it can, by pieces where it cannot.
bool copy_bytes(int from, int to, long long size) {
  const file_calls& calls = file_system();
  off_t in = 0;
  off_t out = 0;
  while (in < size) {
    const ssize_t moved = calls.copy_range(from, &in, to, &out,
                                           static_cast<std::size_t>(size - in));
    if (moved < 0 && errno == EINTR) continue;
    if (moved < 0) {
      // Not between these files, or not here: the same by pieces.
      if (errno == ENOSYS || errno == EXDEV || errno == EINVAL ||
          errno == EOPNOTSUPP || errno == EBADF) {
        return copy_by_pieces(from, to, size);
      }
      return false;
    }
    if (moved == 0) break;
  }
  return true;
}

// After a rename: the folder's entry made durable, where the file system
// can (a folder held without read permission cannot be). The file has its
// new contents either way, so a failure here is not the write's.
void sync_folder(int folder) { file_system().fsync(folder); }

// Closes *descriptor, as a stream's close would, to hear of a failure the
// system tells only then (a network file system's); the file stays open
// under another number in *descriptor for what may follow. False with
// errno set when the close failed.
bool close_checked(int* descriptor) {
  const int kept = fcntl(*descriptor, F_DUPFD_CLOEXEC, 3);
  if (kept < 0) return false;
  const bool closed = file_system().close(*descriptor) == 0;
  const int failure = errno;
  *descriptor = kept;
  errno = failure;
  return closed;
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
  close_all();
}

void result_file::close_all() {
  const file_calls& calls = file_system();
  // A file written in place is both the file and what is written to.
  if (file_ >= 0 && file_ != descriptor_) calls.close(file_);
  for (const int descriptor : {descriptor_, copy_, folder_, copy_folder_}) {
    if (descriptor >= 0) calls.close(descriptor);
  }
  file_ = descriptor_ = copy_ = folder_ = copy_folder_ = -1;
}

bool result_file::open(const std::string& name, int* error) {
  *error = 0;
  for (int walks = 0;; ++walks) {
    walked_name walked;
    if (!walk_name(name, false, &walked, error)) return false;
    if (open_walked(walked, error)) {
      *error = 0;
      open_ = true;
      return true;
    }
    close_all();
    temporary_.clear();
    // The last part changed between its look and its open.
    if (*error != EAGAIN || walks == max_walks) return false;
  }
}

bool result_file::open_walked(const walked_name& walked, int* error) {
  target_ = walked.folder_path;
  name_ = walked.last;
  switch (walked.what) {
    case walked_name::kind::own_descriptor:
      return open_descriptor(walked.descriptor, error);
    case walked_name::kind::open_file:
      break;
    case walked_name::kind::file: {
      struct stat folder = {};
      if (file_system().fstat(walked.folder.get(), &folder) != 0) {
        *error = errno;
        return false;
      }
      // The kernel's protected regular files and FIFOs, whatever the
      // system is set to.
      if (walked.exists && !may_create_over(folder, walked.seen)) {
        *error = EACCES;
        return false;
      }
      break;
    }
  }
  folder_ = file_system().openat(walked.folder.get(), ".",
                                 O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (folder_ < 0) {
    // A folder that may be searched but not read: held as the walk had it,
    // for what is made in it; only its fsync is then left out.
    folder_ = fcntl(walked.folder.get(), F_DUPFD_CLOEXEC, 3);
  }
  if (folder_ < 0) {
    *error = errno;
    return false;
  }
  if (walked.what == walked_name::kind::open_file) {
    return open_as_it_is(walked, error);
  }
  if (!walked.exists) return open_new(error);
  return S_ISREG(walked.seen.st_mode) ? open_existing(walked, error)
                                      : open_as_it_is(walked, error);
}

bool result_file::open_descriptor(int number, int* error) {
  // As it stands: at its offset, append mode kept, never truncated, and
  // never removed or renamed, whatever becomes of the write.
  const int flags = fcntl(number, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
    *error = EBADF;
    return false;
  }
  descriptor_ = fcntl(number, F_DUPFD_CLOEXEC, 3);
  if (descriptor_ < 0) {
    *error = errno;
    return false;
  }
  own_descriptor_ = true;
  in_place_ = true;
  struct stat now = {};
  regular_ =
      file_system().fstat(descriptor_, &now) == 0 && S_ISREG(now.st_mode);
  start_ = lseek(descriptor_, 0, SEEK_CUR);
  return true;
}

bool result_file::open_as_it_is(const walked_name& walked, int* error) {
  // A link of /proc's is followed to the open file it names.
  const struct stat* seen =
      walked.what == walked_name::kind::file ? &walked.seen : nullptr;
  struct stat now = {};
  // Not waiting on a FIFO without a reader, nor on a line's carrier.
  descriptor_ =
      open_seen(folder_, name_, seen, O_WRONLY | O_NONBLOCK, &now, error);
  if (descriptor_ < 0 && *error == ENXIO && seen != nullptr &&
      S_ISFIFO(seen->st_mode)) {
    // A FIFO whose reader is still to come: waited for, as a write to a
    // FIFO waits, until a signal interrupts it.
    descriptor_ = open_seen(folder_, name_, seen, O_WRONLY, &now, error);
  }
  if (descriptor_ < 0) return false;
  if (S_ISREG(now.st_mode)) return open_reached(now, error);
  const int flags = fcntl(descriptor_, F_GETFL);
  if (flags >= 0) fcntl(descriptor_, F_SETFL, flags & ~O_NONBLOCK);
  in_place_ = true;
  regular_ = false;
  return true;
}

bool result_file::open_reached(const struct stat& seen, int* error) {
  const file_calls& calls = file_system();
  // Opened again through the same link, to read the bytes to keep too.
  struct stat now = {};
  file_ = open_seen(folder_, name_, nullptr, O_RDWR, &now, error);
  calls.close(descriptor_);
  descriptor_ = -1;
  if (file_ < 0) {
    // Its bytes cannot be read to be kept.
    no_copy_ = *error == EACCES;
    return false;
  }
  if (!same_file(now, seen)) {
    *error = EAGAIN;
    return false;
  }
  readable_ = true;
  regular_ = true;
  old_size_ = now.st_size;
  // Where the file lies is not known: the copy goes to the temporary
  // folder.
  if (!keep_old_bytes(false, error)) return false;
  in_place_ = true;
  descriptor_ = file_;
  return true;
}

bool result_file::open_new(int* error) {
  const file_calls& calls = file_system();
  int made = 0;
  descriptor_ = make_fresh_file(folder_, name_, "", 0666, &temporary_, &made);
  regular_ = true;
  if (descriptor_ >= 0) return true;
  temporary_.clear();
  if (!worth_writing_in_place(made)) {
    *error = made;
    return false;
  }
  // Only a file this open made is removed again on a failure.
  descriptor_ = calls.openat(
      folder_, name_.c_str(),
      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
  if (descriptor_ < 0) {
    // Made by another meanwhile: looked at again.
    *error = errno == EEXIST ? EAGAIN : errno;
    return false;
  }
  in_place_ = true;
  created_ = true;
  return true;
}

bool result_file::open_existing(const walked_name& walked, int* error) {
  const file_calls& calls = file_system();
  // Opened once, for its extended attributes and, where it must be
  // written in place, for the copy of its bytes; this also tells whether
  // the user may write it: a file he may not is not replaced.
  struct stat old = {};
  file_ = open_seen(folder_, name_, &walked.seen, O_RDWR, &old, error);
  readable_ = file_ >= 0;
  if (file_ < 0 && *error == EACCES) {
    file_ = open_seen(folder_, name_, &walked.seen, O_WRONLY, &old, error);
  }
  if (file_ < 0) return false;
  old_size_ = old.st_size;
  regular_ = true;
  struct stat folder = {};
  // A file mounted over cannot be renamed over, nor one with other names.
  const bool replaceable = old.st_nlink == 1 &&
                           calls.fstat(folder_, &folder) == 0 &&
                           !mounted_apart(file_, folder_, old, folder);
  if (replaceable) {
    int made = 0;
    descriptor_ = make_fresh_file(folder_, name_, "", 0600, &temporary_, &made);
    if (descriptor_ >= 0 && (!take_after(descriptor_, old) ||
                             !copy_attributes(file_, descriptor_))) {
      calls.close(descriptor_);
      calls.unlinkat(folder_, temporary_.c_str(), 0);
      descriptor_ = -1;
    } else if (descriptor_ < 0 && !worth_writing_in_place(made)) {
      *error = made;
      return false;
    }
    if (descriptor_ >= 0) return true;
    temporary_.clear();
  }
  if (!keep_old_bytes(true, error)) return false;
  in_place_ = true;
  descriptor_ = file_;
  return true;
}

bool result_file::keep_old_bytes(bool beside, int* error) {
  const file_calls& calls = file_system();
  no_copy_ = true;
  if (!readable_) {
    // Its bytes cannot be read to be kept.
    *error = EACCES;
    return false;
  }
  int refused = 0;
  if (beside) {
    copy_ = make_fresh_file(folder_, name_, "old-", 0600, &backup_, &refused);
  }
  // Not for want of room: where the file's folder takes no new file, the
  // copy is kept in the temporary folder instead.
  if (copy_ < 0 && (!beside || worth_writing_in_place(refused))) {
    int failure = 0;
    if (open_copy_folder(&failure)) {
      copy_ = make_fresh_file(copy_folder_, name_, "old-", 0600, &backup_,
                              &failure);
    }
    // Where that folder takes none either, the file's own folder says why.
    if (!beside || !worth_writing_in_place(failure)) refused = failure;
  }
  if (copy_ < 0) {
    *error = refused;
    backup_.clear();
    return false;
  }
  errno = 0;
  bool kept = calls.clone_file(copy_, file_) == 0 ||
              copy_bytes(file_, copy_, old_size_);
  // On the disk before the file is written over: a power cut then leaves
  // the old bytes in the copy.
  kept = kept && calls.fsync(copy_) == 0;
  if (!kept) {
    *error = errno != 0 ? errno : EIO;
    calls.close(copy_);
    calls.unlinkat(copy_folder(), backup_.c_str(), 0);
    copy_ = -1;
    backup_.clear();
    return false;
  }
  no_copy_ = false;
  return true;
}

bool result_file::open_copy_folder(int* error) {
  const char* chosen = std::getenv("TMPDIR");
  walked_name walked;
  if (!walk_folder(chosen != nullptr && chosen[0] != '\0' ? chosen : "/tmp",
                   &walked, error)) {
    return false;
  }
  copy_folder_ = walked.folder.release();
  copy_folder_path_ = walked.folder_path;
  return true;
}

long long result_file::write_some(const char* text, std::size_t length) {
  const file_calls& calls = file_system();
  const ssize_t put = calls.write(descriptor_, text, length);
  if (put <= 0 || own_descriptor_) return put;
  written_ += put;
  // Begun now, so that the fsync at commit finds little left to wait for.
  if (regular_ && written_ - writeback_from_ >= writeback_step) {
    calls.start_writeback(descriptor_, static_cast<off_t>(writeback_from_),
                          static_cast<off_t>(written_ - writeback_from_));
    writeback_from_ = written_;
  }
  return put;
}

bool result_file::commit(int* error) {
  if (!open_) return false;
  const file_calls& calls = file_system();
  if (in_place_ && (!regular_ || own_descriptor_)) {
    open_ = false;
    close_all();
    return true;
  }
  if (in_place_) return finish_in_place(error);
  // The bytes on the disk before the name: a power cut after the rename
  // must not find the file empty or cut short.
  if (calls.fsync(descriptor_) != 0 || !close_checked(&descriptor_)) {
    *error = errno;
    discard();
    return false;
  }
  if (calls.renameat(folder_, temporary_.c_str(), folder_, name_.c_str()) ==
      0) {
    sync_folder(folder_);
    open_ = false;
    close_all();
    return true;
  }
  // A file mounted over that its device did not show (EBUSY), or one that
  // is not where its folder is (EXDEV): written in place after all.
  if ((errno == EBUSY || errno == EXDEV) && file_ >= 0) {
    return commit_in_place(error);
  }
  *error = errno;
  discard();
  return false;
}

bool result_file::commit_in_place(int* error) {
  const file_calls& calls = file_system();
  const int temporary = descriptor_;
  const bool kept = keep_old_bytes(true, error);
  if (kept) {
    in_place_ = true;
    descriptor_ = file_;
    // Everything up to the new length may be written over from here on.
    errno = 0;
    if (!copy_bytes(temporary, file_, written_)) {
      *error = errno != 0 ? errno : EIO;
      calls.close(temporary);
      calls.unlinkat(folder_, temporary_.c_str(), 0);
      discard();
      return false;
    }
  }
  calls.close(temporary);
  calls.unlinkat(folder_, temporary_.c_str(), 0);
  if (!kept) {
    // The file as it was.
    descriptor_ = -1;
    open_ = false;
    left_ = leftover::untouched;
    close_all();
    return false;
  }
  return finish_in_place(error);
}

bool result_file::finish_in_place(int* error) {
  const file_calls& calls = file_system();
  // Cut to the new length only now: until then the old bytes past it stay.
  const bool done =
      calls.ftruncate(descriptor_, static_cast<off_t>(written_)) == 0 &&
      calls.fsync(descriptor_) == 0 && close_checked(&descriptor_);
  file_ = descriptor_;
  if (!done) {
    *error = errno;
    discard();
    return false;
  }
  if (!backup_.empty()) calls.unlinkat(copy_folder(), backup_.c_str(), 0);
  backup_.clear();
  open_ = false;
  close_all();
  return true;
}

result_file::leftover result_file::discard() {
  if (!open_) return left_;
  open_ = false;
  left_ = leave();
  close_all();
  return left_;
}

result_file::leftover result_file::leave() {
  const file_calls& calls = file_system();
  if (!in_place_) {
    calls.unlinkat(folder_, temporary_.c_str(), 0);
    return leftover::untouched;
  }
  if (own_descriptor_) {
    // What was written stays where it went.
    return regular_ && lseek(descriptor_, 0, SEEK_CUR) != start_
               ? leftover::partial
               : leftover::untouched;
  }
  if (!regular_) return leftover::as_it_is;
  if (created_) {
    // Only the file this write made, while the name still holds it.
    struct stat made = {};
    struct stat there = {};
    if (calls.fstat(descriptor_, &made) == 0 &&
        calls.fstatat(folder_, name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) ==
            0 &&
        same_file(made, there)) {
      calls.unlinkat(folder_, name_.c_str(), 0);
    }
    return leftover::untouched;
  }
  // The old bytes back where new ones went, and the old length; past what
  // was written they never left.
  const bool restored =
      copy_by_pieces(copy_, descriptor_, std::min(written_, old_size_)) &&
      calls.ftruncate(descriptor_, static_cast<off_t>(old_size_)) == 0 &&
      calls.fsync(descriptor_) == 0;
  if (!restored) {
    const std::string& where = copy_folder_ >= 0 ? copy_folder_path_ : target_;
    kept_copy_ = (where == "/" ? "" : where) + "/" + backup_;
    return leftover::partial;
  }
  calls.unlinkat(copy_folder(), backup_.c_str(), 0);
  return leftover::untouched;
}
