/*
 * Puts a stream buffer of the program's choice under std::cin for as long as a console lives. The
 * constructor picks the line editor if make_editor returns one, and the plain descriptor buffer
 * otherwise. The other methods ask whichever of the two is in use, and the destructor gives
 * std::cin its former buffer back.
 */
#include "main/console.h"

#include <cstdlib>
#include <iostream>
#include <string>

#include "main/conversation.h"
#include "platform/user_console.h"

#ifdef TABFUNC_LINE_EDITING
#include "main/line_editor.h"
#else
// Built without libedit: never made.
class line_editor {};
#endif

namespace {

#ifdef TABFUNC_LINE_EDITING
// $XDG_STATE_HOME/tabfunc/history, by default under ~/.local/state; empty
// when there is no home to keep it in. A relative XDG_STATE_HOME is
// ignored, as the base directory rules say.
std::string history_file() {
  const char* state = std::getenv("XDG_STATE_HOME");
  std::string folder;
  if (state != nullptr && state[0] == '/') {
    folder = state;
  } else {
    const std::string home = home_folder("");
    // An empty path still leads to a line editor; make_editor passes it on as it is.
    if (home.empty()) return "";
    folder = home + "/.local/state";
  }
  return folder + "/tabfunc/history";
}

std::unique_ptr<line_editor> make_editor(bool input_is_terminal,
                                         bool output_is_terminal,
                                         bool (*stop_asked)(),
                                         bool (*end_asked)(), bool sequences) {
  if (!input_is_terminal || !output_is_terminal) return nullptr;
  return std::make_unique<line_editor>("tabfunc", stop_asked, end_asked,
                                       sequences, history_file());
}
#else
std::unique_ptr<line_editor> make_editor(bool, bool, bool (*)(), bool (*)(),
                                         bool) {
  return nullptr;
}
#endif

}  // namespace

// terminal_ is set from editor_, so editor_ must stay declared before it in the class: members are
// initialized in the order of declaration.
console::console(bool input_is_terminal, bool output_is_terminal,
                 bool (*stop_asked)(), bool (*end_asked)(), bool sequences)
    : editor_(make_editor(input_is_terminal, output_is_terminal, stop_asked,
                          end_asked, sequences)),
      plain_(0),
      previous_(std::cin.rdbuf()),
      input_(&std::cin),
      terminal_(editor_ != nullptr) {
  std::streambuf* chosen = &plain_;
#ifdef TABFUNC_LINE_EDITING
  if (editor_ != nullptr) chosen = editor_.get();
#endif
  // Changing the buffer also clears the error and end-of-file state of std::cin.
  std::cin.rdbuf(chosen);
}

// This runs before the members are destroyed, so std::cin never points at a buffer that is gone.
console::~console() { std::cin.rdbuf(previous_); }

int console::read_error() const {
#ifdef TABFUNC_LINE_EDITING
  if (editor_ != nullptr) return editor_->error();
#endif
  return plain_.read_error();
}

bool console::save_history() {
#ifdef TABFUNC_LINE_EDITING
  if (editor_ != nullptr) return editor_->save_history();
#endif
  return false;
}

conversation* console::talk() {
#ifdef TABFUNC_LINE_EDITING
  return editor_.get();
#else
  return nullptr;
#endif
}
