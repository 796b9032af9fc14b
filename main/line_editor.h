#ifndef TABFUNC_MAIN_LINE_EDITOR_H_
#define TABFUNC_MAIN_LINE_EDITOR_H_

#include <streambuf>
#include <string>

#include "main/conversation.h"
#include "platform/state_file.h"

struct editline;
struct history;

/// The console read through libedit a line at a time, for a standard input
/// and output that are both terminals: the usual Emacs keys and the arrows
/// edit the line, Ctrl-Left and Ctrl-Right move by a word, Ctrl-L draws the
/// screen again, the up arrow recalls earlier lines (of this run and, from
/// `history_file` when it is not empty, of earlier ones), Tab completes a
/// file name. It hands on each line with its newline, as the terminal
/// itself would, so the menu reads the same words. The history file is
/// kept only in a folder of the user's own (see state_file): where it or
/// the file is a link, another user's, or writable by others, the history
/// is off for the run, and history_refused tells why.
class line_editor : public std::streambuf, public conversation {
 public:
  /// `stop_asked` is asked when a signal that the program survives ends the
  /// wait for a line (Ctrl-C while the menu listens for it): true ends that
  /// read as the end of the input, false waits on. `end_asked` tells then
  /// whether the signal asks the program to end (SIGHUP, SIGTERM), which
  /// saves the history at once, as a read of a terminal that has gone
  /// does. Only when `sequences` does Ctrl-L clear the screen before
  /// drawing it again.
  line_editor(const char* program, bool (*stop_asked)(), bool (*end_asked)(),
              bool sequences, std::string history_file);
  /// Saves the lines typed since the history was last saved (by a hang-up,
  /// say) with save_history, silently giving up where it cannot.
  ~line_editor() override;
  line_editor(const line_editor&) = delete;
  line_editor& operator=(const line_editor&) = delete;

  /// The errno of the read of the terminal that failed; 0 when none did.
  int error() const { return error_; }

  /// Adds the lines typed since the last save to the history file, to what
  /// it holds now (other runs may have saved since this one read it),
  /// keeping the latest 500. A failed save leaves the file as it was and
  /// the lines for the next save; false then, or where no history is kept.
  bool save_history();

  bool history_refused(std::string* name, std::string* why) const override;

  void ask(const std::string& prompt) override { prompt_ = prompt; }
  void showing(const std::string& screen) override { screen_ = screen; }
  bool mid_line() const override { return gptr() < egptr(); }

 protected:
  int_type underflow() override;
  /// The bytes of whole lines typed ahead and not yet read, so that the
  /// menu can take a name typed during long work without waiting.
  std::streamsize showmanyc() override;

 private:
  static const char* prompt_of(editline* editor);
  static unsigned char redraw(editline* editor, int);

  editline* editor_;
  history* history_;
  // The lines typed since the history file was last saved.
  history* fresh_;
  state_file kept_;
  bool keeping_ = false;
  std::string refused_name_;
  std::string refused_why_;
  bool (*stop_asked_)();
  bool (*end_asked_)();
  const bool sequences_;
  const std::string history_file_;
  std::string prompt_;
  std::string screen_;
  std::string line_;
  int error_ = 0;
};

#endif  // TABFUNC_MAIN_LINE_EDITOR_H_
