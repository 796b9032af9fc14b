// The POSIX side of the terminal: isatty, termios and the window size.

#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <ostream>

bool is_terminal(int descriptor) { return isatty(descriptor) != 0; }

void clear_screen(std::ostream& screen) {
  // Home the cursor, then erase the screen; the scroll-back is the user's.
  screen << "\x1b[H\x1b[2J" << std::flush;
}

struct system_terminal::saved_modes {
  struct termios modes;
};

system_terminal::system_terminal(bool line_editing)
    : line_editing_(line_editing) {}

system_terminal::~system_terminal() { release_typing(); }

int system_terminal::columns() {
  struct winsize size = {};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void system_terminal::hold_typing() {
  if (!line_editing_ || held_ != nullptr) return;
  saved_modes saved;
  if (tcgetattr(STDIN_FILENO, &saved.modes) != 0) return;
  struct termios quiet = saved.modes;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  if (tcsetattr(STDIN_FILENO, TCSANOW, &quiet) != 0) return;
  held_ = std::make_unique<saved_modes>(saved);
}

void system_terminal::release_typing() {
  if (held_ == nullptr) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &held_->modes);
  held_.reset();
}
