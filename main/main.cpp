#include <iostream>

#include "main/menu.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

bool stdout_is_terminal() {
#ifdef _WIN32
  return _isatty(1) != 0;
#else
  return isatty(STDOUT_FILENO) != 0;
#endif
}

}  // namespace

int main() {
  // The console is read through its stream buffer a character at a time;
  // unsynchronised with stdio that costs no call per character.
  std::ios::sync_with_stdio(false);
  return run_menu(std::cin, std::cout, std::cerr, stdout_is_terminal());
}
