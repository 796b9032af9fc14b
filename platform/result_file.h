#ifndef TABFUNC_PLATFORM_RESULT_FILE_H_
#define TABFUNC_PLATFORM_RESULT_FILE_H_

#include <cstdio>
#include <string>

/// Where the bytes of one result file go. Where it can, a fresh temporary
/// `.NAME.tabfunc-XXXXXX` made beside the file (a symbolic link is followed
/// to the file it names, so that the link stays a link), with the owner and
/// the permission bits of the file it replaces, which takes the file's
/// place only at commit. Otherwise the file itself, emptied and written in
/// place: a file that is not regular (a pipe, a device, /dev/stdout), one
/// in a folder where no file can be made, one whose owner cannot be kept,
/// one with other hard links or mounted over.
class result_file {
 public:
  /// What a discarded write leaves of the file.
  enum class leftover {
    untouched,  // as it was before, or still absent
    emptied,    // written in place, then truncated to empty
    partial,    // written in place, and the truncation failed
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
  /// temporary over the file. On failure discards, sets *error and
  /// returns false.
  bool commit(int* error);

  /// After a failure or a stop: removes the temporary, or empties a
  /// regular file written in place (one that open created is removed).
  leftover discard();

 private:
  std::string target_;
  std::string temporary_;
  bool open_ = false;
  bool in_place_ = false;
  bool created_ = false;
  bool regular_ = false;
};

#endif  // TABFUNC_PLATFORM_RESULT_FILE_H_
