#include <iostream>

#include "main/interrupt.h"
#include "main/menu.h"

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
  // The console is read through its stream buffer a character at a time;
  // unsynchronised with stdio that costs no call per character.
  std::ios::sync_with_stdio(false);
  return run_menu(std::cin, std::cout, std::cerr, is_terminal(1),
                  is_terminal(2), &system_signals());
}
