#ifndef TABFUNC_PLATFORM_POSIX_PATH_WALK_H_
#define TABFUNC_PLATFORM_POSIX_PATH_WALK_H_

#include <sys/stat.h>

#include <string>

/// An open descriptor, closed (through file_system()) when it goes.
class owned_descriptor {
 public:
  owned_descriptor() = default;
  explicit owned_descriptor(int descriptor) : descriptor_(descriptor) {}
  ~owned_descriptor() { reset(); }
  owned_descriptor(owned_descriptor&& other) noexcept
      : descriptor_(other.release()) {}
  owned_descriptor& operator=(owned_descriptor&& other) noexcept;
  owned_descriptor(const owned_descriptor&) = delete;
  owned_descriptor& operator=(const owned_descriptor&) = delete;

  int get() const { return descriptor_; }
  int release() {
    const int kept = descriptor_;
    descriptor_ = -1;
    return kept;
  }
  void reset(int descriptor = -1);

 private:
  int descriptor_ = -1;
};

/// Where a name leads, found part by part from the folder before.
struct walked_name {
  enum class kind {
    file,            // `last` in `folder`, which may not exist yet
    own_descriptor,  // a link in /proc that names this process's descriptor
    open_file,       // another link in /proc: an open file, not a path
  };
  kind what = kind::file;
  /// The folder that holds the last part.
  owned_descriptor folder;
  /// That folder's path as walked, absolute, its links followed.
  std::string folder_path;
  /// The last part: a name in `folder`, never a link of its own (but
  /// for /proc's), never "." or "..".
  std::string last;
  /// Whether it exists, and then what it is as seen without following it.
  bool exists = false;
  struct stat seen = {};
  /// For kind::own_descriptor, the descriptor's number.
  int descriptor = -1;
};

/// Walks `name` (relative to the working folder unless absolute) one part
/// at a time, each folder opened from the one before without following a
/// link, and each link met on the way or at the end followed only as the
/// kernel's protected links have it, whatever the system is set to: in a
/// sticky folder that everyone may write, only a link owned by the user or
/// by the folder's owner (EACCES otherwise). `..` is taken from the folder
/// it is met in, and a link's text from the link's folder. A name that
/// ends in a folder fails with EISDIR, a part that is no folder with
/// ENOTDIR, a missing folder with ENOENT, more than 40 links with ELOOP.
/// With `make_folders`, missing folders are made (mode 0700) and a name
/// that ends in a folder is that folder: `last` is empty and `folder` is
/// the folder itself.
bool walk_name(const std::string& name, bool make_folders, walked_name* out,
               int* error);

/// Walks `name` as walk_name does, to the folder it names, which must
/// exist: `folder` is that folder and `last` is empty. ENOENT where it is
/// missing, ENOTDIR where it is no folder.
bool walk_folder(const std::string& name, walked_name* out, int* error);

/// Whether a file that `seen` describes may be opened as if it were being
/// made (O_CREAT) in the folder `folder`, as the kernel's protected
/// regular files and FIFOs have it, whatever the system is set to: in a
/// sticky folder that everyone may write, a regular file or a FIFO that
/// neither the user nor the folder's owner owns may not.
bool may_create_over(const struct stat& folder, const struct stat& seen);

/// Whether two looks saw the same file (its device and inode).
bool same_file(const struct stat& one, const struct stat& other);

/// Opens the part `name` of `folder` once more with `flags`, without
/// following a link (O_NOFOLLOW), and checks by fstat that it is the file
/// `seen` describes; -1 with *error set otherwise (EAGAIN when it is
/// another file now, or a link, or gone). With `seen` null, a link of
/// /proc's, it is followed and not compared. `*now` is what the open file
/// is.
int open_seen(int folder, const std::string& name, const struct stat* seen,
              int flags, struct stat* now, int* error);

/// Makes a fresh file `.NAME.tabfunc-` (`tag` after it) with six random
/// characters in `folder` (O_EXCL, never through a link), with `mode` less
/// the umask, open for reading and writing; *made is its name. -1 with
/// *error set when none can be made.
int make_fresh_file(int folder, const std::string& name, const char* tag,
                    mode_t mode, std::string* made, int* error);

#endif  // TABFUNC_PLATFORM_POSIX_PATH_WALK_H_
