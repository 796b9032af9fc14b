#ifndef TABFUNC_MAIN_CONSOLE_H_
#define TABFUNC_MAIN_CONSOLE_H_

#include <istream>
#include <memory>
#include <streambuf>

#include "platform/console_input.h"
#include "platform/terminal.h"

class conversation;
class line_editor;

/// The program's console input, std::cin while it lives: through the line
/// editor when standard input and standard output are both terminals and
/// the program was built with libedit, otherwise standard input as it is,
/// byte for byte, read from its descriptor.
class console : public console_source {
 public:
  /// `stop_asked` and `end_asked` as line_editor takes them; `sequences`:
  /// the terminal takes escape sequences.
  console(bool input_is_terminal, bool output_is_terminal, bool (*stop_asked)(),
          bool (*end_asked)(), bool sequences);
  ~console();
  console(const console&) = delete;
  console& operator=(const console&) = delete;

  std::istream& input() { return *input_; }
  console_terminal& terminal() { return terminal_; }
  /// The line editor, when the console is read through it; null otherwise.
  conversation* talk();
  /// The errno of the failed read that ended the input; 0 while none failed.
  int read_error() const override;
  /// Saves the line editor's history now (see line_editor::save_history);
  /// false where there is none to save, or the save failed.
  bool save_history();

 private:
  std::unique_ptr<line_editor> editor_;
  // A failed read of a file stream buffer would throw.
  descriptor_input plain_;
  std::streambuf* previous_;
  std::istream* input_;
  system_terminal terminal_;
};

#endif  // TABFUNC_MAIN_CONSOLE_H_
