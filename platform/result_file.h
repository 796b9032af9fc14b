#ifndef TABFUNC_PLATFORM_RESULT_FILE_H_
#define TABFUNC_PLATFORM_RESULT_FILE_H_

#include <cstddef>
#include <string>

struct walked_name;

/// Where the bytes of one result file go. Where it can, a fresh temporary
/// `.NAME.tabfunc-XXXXXX` made beside the file, with the owner, the
/// permission bits and the extended attributes (an ACL among them) of the
/// file it replaces, which takes the file's place only at commit, once its
/// bytes are on the disk. The name is walked one part at a time, and a
/// symbolic link met anywhere in it is followed only where the kernel's
/// protected-links rule would follow it (so that a link at the end stays
/// a link); in a sticky folder that everyone may write, another user's
/// regular file or FIFO is refused, as the protected-regular rule has it.
/// Everything after that check is done on the descriptors it opened. A
/// name that stands for one of the program's open descriptors
/// (/dev/stdout, /dev/fd/N, /proc/self/fd/N) is written to that
/// descriptor as it stands: at its offset, never truncated, removed or
/// renamed. A pipe or a device is written as it is. A regular file that
/// cannot be replaced (one in a folder where no file can be made, one
/// whose owner or attributes cannot be kept, one with other hard links or
/// mounted over, another process's open file named through /proc) is
/// written in place, over its old bytes, only once a copy of them,
/// `.NAME.tabfunc-old-XXXXXX`, is kept: beside it, or where its folder
/// takes no new file (or it is reached through /proc), in the temporary
/// folder ($TMPDIR, else /tmp). A failed or stopped write puts them back,
/// and the copy goes either way. Where no copy can be made it is not
/// written at all.
class result_file {
 public:
  /// What a discarded write leaves of the file.
  enum class leftover {
    untouched,  // as it was before, or still absent
    partial,    // an open descriptor written to, which is never truncated,
                // or a file written in place whose old bytes could not be
                // put back: kept_copy() names the copy that holds them
    as_it_is,   // not a regular file (a pipe, a device): left alone
  };

  result_file() = default;
  result_file(const result_file&) = delete;
  result_file& operator=(const result_file&) = delete;
  /// Discards the write unless it was committed.
  ~result_file();

  /// Opens the file the result of `name` is written to. False on failure,
  /// with *error set to the errno (EINTR: an open of a pipe that a signal
  /// interrupted, which may be tried again).
  bool open(const std::string& name, int* error);

  /// After open failed: whether it was because the file must be written
  /// in place and no copy of its old bytes could be kept (*error said
  /// why); the file was left as it was.
  bool no_copy() const { return no_copy_; }

  /// Whether the file is written in place.
  bool in_place() const { return in_place_; }

  /// Writes up to `length` bytes at once, as write_once does: the count
  /// written, or -1 with errno set. Behind large writes to a regular file
  /// the system is asked to start putting them on the disk.
  long long write_some(const char* text, std::size_t length);

  /// Once every byte was written: moves the temporary over the file (or,
  /// where the system refuses to replace it, mounted over, writes its
  /// bytes in place), or finishes a write in place. On failure discards,
  /// sets *error and returns false.
  bool commit(int* error);

  /// After a failure or a stop: removes the temporary, or puts back the
  /// old bytes of a regular file written in place (one that open created
  /// is removed). Once discarded, or after a failed commit, it tells what
  /// was left.
  leftover discard();

  /// The copy of the old bytes that discard could not put back, by its
  /// path, left for the user; empty otherwise.
  const std::string& kept_copy() const { return kept_copy_; }

 private:
  bool open_walked(const walked_name& walked, int* error);
  bool open_existing(const walked_name& walked, int* error);
  bool open_as_it_is(const walked_name& walked, int* error);
  bool open_reached(const struct stat& seen, int* error);
  bool open_new(int* error);
  bool open_descriptor(int number, int* error);
  bool keep_old_bytes(bool beside, int* error);
  bool open_copy_folder(int* error);
  int copy_folder() const { return copy_folder_ >= 0 ? copy_folder_ : folder_; }
  bool commit_in_place(int* error);
  bool finish_in_place(int* error);
  leftover leave();
  void close_all();

  // The name as typed (Windows), or the folder's path as walked (POSIX).
  std::string target_;
  // The last part of the name, in the folder.
  std::string name_;
  std::string temporary_;
  // The copy of the old bytes kept during a write in place, beside the
  // file or in the temporary folder.
  std::string backup_;
  std::string copy_folder_path_;
  std::string kept_copy_;
  // The folder that holds the file (POSIX).
  int folder_ = -1;
  // What the bytes are written to: the temporary, or the file itself.
  int descriptor_ = -1;
  // The file itself, when a temporary is written for it; the copy, and the
  // temporary folder where it lies there.
  int file_ = -1;
  int copy_ = -1;
  int copy_folder_ = -1;
  long long old_size_ = 0;
  long long written_ = 0;
  long long writeback_from_ = 0;
  // The offset of an open descriptor written as it stands, at the start.
  long long start_ = -1;
  bool open_ = false;
  bool in_place_ = false;
  bool created_ = false;
  bool regular_ = false;
  bool own_descriptor_ = false;
  bool readable_ = false;
  bool no_copy_ = false;
  leftover left_ = leftover::untouched;
};

#endif  // TABFUNC_PLATFORM_RESULT_FILE_H_
