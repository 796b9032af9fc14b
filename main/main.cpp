#include <iostream>

#include "main/arguments.h"
#include "main/console.h"
#include "main/menu.h"
#include "platform/interrupt.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
  if (answer_arguments(argc, argv, std::cout)) return 0;
  // A result file may be a pipe whose reader goes away, or reach a file-size
  // limit: that write then fails like any other, where the signal would end
  // the program and lose every table.
  ignore_write_signals();
  std::ios::sync_with_stdio(false);
  console typed(is_terminal(0), is_terminal(1),
                [] { return system_signals().interrupted(); });
  return run_menu(typed.input(), std::cout, std::cerr, is_terminal(1),
                  is_terminal(2), &system_signals(), &typed.terminal(), &typed);
}
