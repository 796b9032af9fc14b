#ifndef TABFUNC_PLATFORM_RESULT_FILE_H_
#define TABFUNC_PLATFORM_RESULT_FILE_H_

#include <cstdio>
#include <string>

/// Where the bytes of one result file go. Where it can, a fresh temporary
/// `.NAME.tabfunc-XXXXXX` made beside the file (a symbolic link is followed
/// to the file it names, so that the link stays a link, but only where the
/// kernel's protected-links rule would follow it), with the owner, the
/// permission bits and the extended attributes (an ACL among them) of the
/// file it replaces, which takes the file's place only at commit, once its
/// bytes are on the disk. A name that stands for one of the program's open
/// descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N) is written to that
/// descriptor as it stands: at its offset, never truncated, removed or
/// renamed. Otherwise the file itself, emptied and written in place: a file
/// that is not regular (a pipe, a device), one in a folder where no file
/// can be made, one whose owner or attributes cannot be kept, one with
/// other hard links or mounted over.
class result_file {
 public:
  /// What a discarded write leaves of the file.
  enum class leftover {
    untouched,  // as it was before, or still absent
    emptied,    // written in place, then truncated to empty
    partial,    // written in place, and the truncation failed, or an open
                // descriptor that was written to and is never truncated
    as_it_is,   // not a regular file (a pipe, a device): left alone
  };

  result_file() = default;
  result_file(const result_file&) = delete;
  result_file& operator=(const result_file&) = delete;
  /// Discards the write unless it was committed.
  ~result_file();

  /// Opens the file the result of `name` is written to; the caller owns
  /// the stream and closes it before commit or discard. Null on failure,
  /// with *error set to the errno (EINTR: an open of a pipe that a signal
  /// interrupted, which may be tried again).
  std::FILE* open(const std::string& name, int* error);

  /// Whether the file is written in place.
  bool in_place() const { return in_place_; }

  /// Once every byte was written and the stream closed: moves the
  /// temporary over the file, or, where the system refuses to replace it
  /// (mounted over), writes its bytes in place. On failure discards, sets
  /// *error and returns false.
  bool commit(int* error);

  /// After a failure or a stop: removes the temporary, or empties a
  /// regular file written in place (one that open created is removed).
  /// Once discarded, or after a failed commit, it tells what was left.
  leftover discard();

 private:
  int open_in_place(bool exists, int* error);
  std::FILE* open_descriptor(int number, int* error);
  std::FILE* open_stream(int descriptor, int* error);
  bool commit_in_place(int* error);
  leftover leave();

  std::string target_;
  std::string temporary_;
  bool open_ = false;
  bool in_place_ = false;
  bool created_ = false;
  bool regular_ = false;
  bool descriptor_ = false;
  // A descriptor of the file written, kept past the stream's close, and
  // its offset at the start.
  int kept_ = -1;
  long long start_ = -1;
  leftover left_ = leftover::untouched;
};

#endif  // TABFUNC_PLATFORM_RESULT_FILE_H_
