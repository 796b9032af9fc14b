#ifndef TABFUNC_MAIN_CONVERSATION_H_
#define TABFUNC_MAIN_CONVERSATION_H_

#include <string>

/// The side of the console that a person at a terminal sees beyond the
/// menu itself: the line editor. The menu tells it what it asks and what
/// the screen shows; without one (a pipe, a file) nothing of this exists.
class conversation {
 public:
  virtual ~conversation() = default;

  /// The prompt shown before the next line is read ("choice: ").
  virtual void ask(const std::string& prompt) = 0;
  /// The text of the screen as last drawn, which Ctrl-L draws again above
  /// the line being typed.
  virtual void showing(const std::string& screen) = 0;
  /// Whether characters of the line read last are still to be taken. Where
  /// none are, the next read takes a line from the terminal and shows it
  /// after the prompt in force then: a look at what was typed ahead must
  /// not read it before its own prompt is asked.
  virtual bool mid_line() const { return true; }
  /// Whether the history of typed lines was refused for this run; then
  /// what was refused and why, for a warning.
  virtual bool history_refused(std::string* name, std::string* why) const {
    static_cast<void>(name);
    static_cast<void>(why);
    return false;
  }
};

#endif  // TABFUNC_MAIN_CONVERSATION_H_
