#include <iostream>

#include "main/menu.h"
#include "platform/console_input.h"
#include "platform/interrupt.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

bool is_terminal(int descriptor) {
#ifdef _WIN32
  return _isatty(descriptor) != 0;
#else
  return isatty(descriptor) != 0;
#endif
}

}  // namespace

int main() {
  // A result file may be a pipe whose reader goes away, or reach a file-size
  // limit: that write then fails like any other, where the signal would end
  // the program and lose every table.
  ignore_write_signals();
  std::ios::sync_with_stdio(false);
  // A failed read of standard input ends the run with its reason; the
  // stream's own buffer would throw.
  descriptor_input console(0);
  std::streambuf* const previous = std::cin.rdbuf(&console);
  const int status = run_menu(std::cin, std::cout, std::cerr, is_terminal(1),
                              is_terminal(2), &system_signals(), &console);
  std::cin.rdbuf(previous);
  return status;
}
