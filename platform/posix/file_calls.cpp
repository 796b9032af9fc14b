// The system's side of file_calls: thin wrappers, one per call, where
// the system's own signature differs or the call is Linux's alone.

#include "platform/posix/file_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#endif

#include <cerrno>

namespace {

// Holds the table of system calls that file_system hands out, and lets scoped_file_calls swap it
// for another. Calls that fit a field's type go into the table directly; the rest pass through the
// wrappers here. Off Linux, functions of the same shape take the place of its own calls, and all
// but start_writeback fail with errno set.
int open_at(int folder, const char* name, int flags, mode_t mode) {
  return ::openat(folder, name, flags, mode);
}

#ifdef __linux__
// The ioctl is issued on the destination, with the source as its argument.
int clone_file(int to, int from) { return ::ioctl(to, FICLONE, from); }

ssize_t copy_range(int from, off_t* from_offset, int to, off_t* to_offset,
                   std::size_t size) {
  return ::copy_file_range(from, from_offset, to, to_offset, size, 0);
}

// Without the wait flags this only begins the writing; it does not make the data durable as fsync
// does.
int start_writeback(int descriptor, off_t offset, off_t size) {
  return ::sync_file_range(descriptor, offset, size, SYNC_FILE_RANGE_WRITE);
}

int mount_id(int descriptor, unsigned long long* id) {
#ifdef STATX_MNT_ID
  struct statx seen = {};
  // The empty path with AT_EMPTY_PATH makes statx describe the descriptor itself.
  if (::statx(descriptor, "", AT_EMPTY_PATH, STATX_MNT_ID, &seen) != 0) {
    return -1;
  }
  // statx can succeed without filling the field, so the mask decides, and errno is set by hand.
  if ((seen.stx_mask & STATX_MNT_ID) == 0) {
    errno = ENOTSUP;
    return -1;
  }
  *id = seen.stx_mnt_id;
  return 0;
#else
  static_cast<void>(descriptor);
  static_cast<void>(id);
  errno = ENOTSUP;
  return -1;
#endif
}
#else
ssize_t list_attributes(int, char*, std::size_t) {
  errno = ENOTSUP;
  return -1;
}
ssize_t get_attribute(int, const char*, void*, std::size_t) {
  errno = ENOTSUP;
  return -1;
}
int set_attribute(int, const char*, const void*, std::size_t, int) {
  errno = ENOTSUP;
  return -1;
}
int remove_attribute(int, const char*) {
  errno = ENOTSUP;
  return -1;
}
int clone_file(int, int) {
  errno = EOPNOTSUPP;
  return -1;
}
ssize_t copy_range(int, off_t*, int, off_t*, std::size_t) {
  errno = ENOSYS;
  return -1;
}
// Success rather than an error: early writeback changes only timing, not the file's contents.
int start_writeback(int, off_t, off_t) { return 0; }
int mount_id(int, unsigned long long*) {
  errno = ENOTSUP;
  return -1;
}
#endif

int try_lock(int descriptor) { return ::flock(descriptor, LOCK_EX | LOCK_NB); }

// Filled by position, in the order of the fields. close, fsync and try_lock share one type, so
// swapping them would still compile.
const file_calls system_calls = {
    open_at,      ::close,     ::fstat,         ::fstatat,      ::readlinkat,
    ::mkdirat,    ::renameat,  ::unlinkat,      ::write,        ::pread,
    ::pwrite,     ::ftruncate, ::fsync,         ::fchown,       ::fchmod,
#ifdef __linux__
    ::flistxattr, ::fgetxattr, ::fsetxattr,     ::fremovexattr,
#else
    list_attributes, get_attribute, set_attribute,   remove_attribute,
#endif
    clone_file,   copy_range,  start_writeback, mount_id,       try_lock,
};

const file_calls* in_use = &system_calls;

}  // namespace

const file_calls& file_system() { return *in_use; }

const file_calls& system_file_calls() { return system_calls; }

// Only the address is kept, so `calls` must outlive this object. Nested scopes must end in reverse
// order, each restoring what it found.
scoped_file_calls::scoped_file_calls(const file_calls& calls) : saved_(in_use) {
  in_use = &calls;
}

scoped_file_calls::~scoped_file_calls() { in_use = saved_; }
