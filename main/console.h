#ifndef TABFUNC_MAIN_CONSOLE_H_
#define TABFUNC_MAIN_CONSOLE_H_

#include <istream>
#include <memory>

#include "main/terminal.h"

class line_editor;

/// The program's console input: through the line editor when standard input
/// and standard output are both terminals and the program was built with
/// libedit, otherwise standard input as it is, byte for byte.
class console {
 public:
  /// `stop_asked` as line_editor takes it.
  console(bool input_is_terminal, bool output_is_terminal,
          bool (*stop_asked)());
  ~console();
  console(const console&) = delete;
  console& operator=(const console&) = delete;

  std::istream& input() { return *input_; }
  console_terminal& terminal() { return terminal_; }
  /// The errno of a failed read of the terminal by the line editor; 0 when
  /// none failed or there is no line editor.
  int read_error() const;

 private:
  std::unique_ptr<line_editor> editor_;
  std::unique_ptr<std::istream> edited_;
  std::istream* input_;
  system_terminal terminal_;
};

#endif  // TABFUNC_MAIN_CONSOLE_H_
