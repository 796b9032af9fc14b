#ifndef TABFUNC_PLATFORM_POSIX_FILE_CALLS_H_
#define TABFUNC_PLATFORM_POSIX_FILE_CALLS_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

/// The system calls through which result files, table files and the
/// line editor's history reach the file system, one field each: the
/// system's own, unless a test has put others in their place with
/// scoped_file_calls, so that the failure of each can be tested without
/// root and without tracing. Each returns what its system call returns,
/// with errno set on failure; where the system lacks one, it fails as
/// the comment says.
struct file_calls {
  int (*openat)(int folder, const char* name, int flags, mode_t mode);
  int (*close)(int descriptor);
  int (*fstat)(int descriptor, struct stat* out);
  int (*fstatat)(int folder, const char* name, struct stat* out, int flags);
  ssize_t (*readlinkat)(int folder, const char* name, char* out,
                        std::size_t size);
  int (*mkdirat)(int folder, const char* name, mode_t mode);
  int (*renameat)(int from_folder, const char* from, int to_folder,
                  const char* to);
  int (*unlinkat)(int folder, const char* name, int flags);
  ssize_t (*write)(int descriptor, const void* bytes, std::size_t size);
  ssize_t (*pread)(int descriptor, void* out, std::size_t size, off_t offset);
  ssize_t (*pwrite)(int descriptor, const void* bytes, std::size_t size,
                    off_t offset);
  int (*ftruncate)(int descriptor, off_t size);
  int (*fsync)(int descriptor);
  int (*fchown)(int descriptor, uid_t owner, gid_t group);
  int (*fchmod)(int descriptor, mode_t mode);
  // Extended attributes, as Linux names them; ENOTSUP elsewhere.
  ssize_t (*flistxattr)(int descriptor, char* names, std::size_t size);
  ssize_t (*fgetxattr)(int descriptor, const char* name, void* value,
                       std::size_t size);
  int (*fsetxattr)(int descriptor, const char* name, const void* value,
                   std::size_t size, int flags);
  int (*fremovexattr)(int descriptor, const char* name);
  // Makes `to` share the blocks of `from` (a reflink: Linux's FICLONE);
  // EOPNOTSUPP where the file system or the system cannot.
  int (*clone_file)(int to, int from);
  // Copies up to `size` bytes inside the kernel (copy_file_range), from
  // and to the offsets given, which it advances; ENOSYS elsewhere.
  ssize_t (*copy_range)(int from, off_t* from_offset, int to, off_t* to_offset,
                        std::size_t size);
  // Starts the writeback of a range of a file without waiting for it
  // (sync_file_range with SYNC_FILE_RANGE_WRITE); 0 and nothing done
  // elsewhere.
  int (*start_writeback)(int descriptor, off_t offset, off_t size);
  // The identity of the mount that holds the open file (statx's
  // STATX_MNT_ID); -1 where the system does not tell.
  int (*mount_id)(int descriptor, unsigned long long* id);
  // Takes the exclusive advisory lock of an open file or folder without
  // waiting (flock): EWOULDBLOCK while another holds it.
  int (*try_lock)(int descriptor);
};

/// The calls in use: the system's, or a test's.
const file_calls& file_system();

/// The system's own calls, for a test to start its table from.
const file_calls& system_file_calls();

/// Puts `calls` in place of the ones in use for as long as it lives. One
/// at a time, on the thread that uses them.
class scoped_file_calls {
 public:
  explicit scoped_file_calls(const file_calls& calls);
  ~scoped_file_calls();
  scoped_file_calls(const scoped_file_calls&) = delete;
  scoped_file_calls& operator=(const scoped_file_calls&) = delete;

 private:
  const file_calls* saved_;
};

#endif  // TABFUNC_PLATFORM_POSIX_FILE_CALLS_H_
