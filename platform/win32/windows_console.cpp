#include "platform/windows_console.h"

#include <windows.h>

#include <ostream>

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace {

// Home the cursor, then erase the window; the scroll-back stays.
constexpr const char clear_sequence[] = "\x1b[H\x1b[2J";

bool takes_sequences(HANDLE console, DWORD mode) {
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
  return SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) !=
         0;
}

// Blanks the rows of the window with the present colours.
void blank_window(HANDLE console) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(console, &info) == 0) return;
  const COORD home = {0, info.srWindow.Top};
  const DWORD cells =
      static_cast<DWORD>(info.dwSize.X) *
      static_cast<DWORD>(info.srWindow.Bottom - info.srWindow.Top + 1);
  DWORD done = 0;
  FillConsoleOutputCharacterA(console, ' ', cells, home, &done);
  FillConsoleOutputAttribute(console, info.wAttributes, cells, home, &done);
  SetConsoleCursorPosition(console, home);
}

}  // namespace

void clear_windows_console(std::ostream& screen) {
  // What the menu wrote before must not land after the clear.
  screen.flush();
  HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  const bool is_console = console != INVALID_HANDLE_VALUE &&
                          console != nullptr &&
                          GetConsoleMode(console, &mode) != 0;
  if (!is_console || takes_sequences(console, mode)) {
    screen << clear_sequence << std::flush;
    return;
  }
  blank_window(console);
}
