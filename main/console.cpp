#include "main/console.h"

#include <iostream>

#ifdef TABFUNC_LINE_EDITING
#include "main/line_editor.h"
#else
// Built without libedit: never made.
class line_editor {};
#endif

namespace {

#ifdef TABFUNC_LINE_EDITING
std::unique_ptr<line_editor> make_editor(bool input_is_terminal,
                                         bool output_is_terminal,
                                         bool (*stop_asked)()) {
  if (!input_is_terminal || !output_is_terminal) return nullptr;
  return std::make_unique<line_editor>("tabfunc", stop_asked);
}
#else
std::unique_ptr<line_editor> make_editor(bool, bool, bool (*)()) {
  return nullptr;
}
#endif

}  // namespace

console::console(bool input_is_terminal, bool output_is_terminal,
                 bool (*stop_asked)())
    : editor_(make_editor(input_is_terminal, output_is_terminal, stop_asked)),
      plain_(0),
      previous_(std::cin.rdbuf()),
      input_(&std::cin),
      terminal_(editor_ != nullptr) {
  std::streambuf* chosen = &plain_;
#ifdef TABFUNC_LINE_EDITING
  if (editor_ != nullptr) chosen = editor_.get();
#endif
  std::cin.rdbuf(chosen);
}

console::~console() { std::cin.rdbuf(previous_); }

int console::read_error() const {
#ifdef TABFUNC_LINE_EDITING
  if (editor_ != nullptr) return editor_->error();
#endif
  return plain_.read_error();
}
