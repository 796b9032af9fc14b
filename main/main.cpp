#include <iostream>

#include "main/arguments.h"
#include "main/console.h"
#include "main/menu.h"
#include "platform/interrupt.h"
#include "platform/terminal.h"
#include "platform/user_console.h"

int main(int argc, char** argv) {
  if (answer_arguments(argc, argv, std::cout, std::cerr)) return 0;
  // A result file may be a pipe whose reader goes away, or reach a file-size
  // limit: that write then fails like any other, where the signal would end
  // the program and lose every table.
  ignore_write_signals();
  std::ios::sync_with_stdio(false);
  // A terminal that takes no escape sequences (TERM=dumb) is never cleared
  // and shows no progress line, which erases itself by one.
  const bool sequences = terminal_takes_sequences();
  const bool input_is_terminal = is_terminal(0);
  const bool output_is_terminal = is_terminal(1);
  console typed(
      input_is_terminal, output_is_terminal,
      [] { return system_signals().interrupted(); }, sequences);
  return run_menu(typed.input(), std::cout, std::cerr,
                  input_is_terminal && output_is_terminal && sequences,
                  is_terminal(2), &system_signals(), &typed.terminal(), &typed,
                  typed.talk(), !sequences);
}
