#ifndef TABFUNC_PLATFORM_STATE_FILE_H_
#define TABFUNC_PLATFORM_STATE_FILE_H_

#include <cstdio>
#include <functional>
#include <string>

/// A file that the program keeps for the user between runs (the line
/// editor's history), in a folder of the user's own, as safe as a result
/// file. The folder's name is walked one part at a time, its missing parts
/// made (mode 0700); the folder itself and the file are never followed as
/// links. Everything after open is done on the folder's descriptor, held
/// for the whole run.
class state_file {
 public:
  /// Why the folder or the file was refused.
  enum class refusal {
    none,             // not refused: kept, or done without (the system's
                      // own failure: no home, a disk that takes nothing)
    link,             // a symbolic link
    other_owner,      // not owned by the user
    others_may_write  // writable by its group or by everyone
  };

  state_file() = default;
  ~state_file();
  state_file(const state_file&) = delete;
  state_file& operator=(const state_file&) = delete;

  /// Opens the folder `folder` for the file `name` in it. False when the
  /// file cannot be kept: then *refused says whether it was refused, and
  /// *refused_path names what was (the folder, or the file).
  bool open(const std::string& folder, const std::string& name,
            refusal* refused, std::string* refused_path);

  /// A name through which the file, as open checked it, can be read (an
  /// open descriptor's, held until done_reading); empty when there is no
  /// file yet, or it cannot be read.
  std::string reading_name();
  void done_reading();

  /// Replaces the file with what `write` writes to the stream it is given,
  /// passing it what the file holds now: another run may have saved since
  /// this one read it. Two runs that replace it at once take turns. The
  /// new file is a temporary in the folder, mode 0600, flushed and renamed
  /// over the old one; false when any step fails or `write` returns false,
  /// and the old file is then whole.
  bool replace(
      const std::function<bool(const std::string& now, std::FILE* out)>& write);

 private:
  std::string name_;
  int folder_ = -1;
  int reading_ = -1;
};

#endif  // TABFUNC_PLATFORM_STATE_FILE_H_
