#include "platform/terminal.h"

#include <memory>

#ifndef _WIN32
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#endif

struct system_terminal::saved_modes {
#ifndef _WIN32
  struct termios modes;
#endif
};

system_terminal::system_terminal(bool line_editing)
    : line_editing_(line_editing) {}

system_terminal::~system_terminal() { release_typing(); }

int system_terminal::columns() {
#ifdef _WIN32
  return 0;
#else
  struct winsize size = {};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
#endif
}

void system_terminal::hold_typing() {
#ifndef _WIN32
  if (!line_editing_ || held_ != nullptr) return;
  saved_modes saved;
  if (tcgetattr(STDIN_FILENO, &saved.modes) != 0) return;
  struct termios quiet = saved.modes;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  if (tcsetattr(STDIN_FILENO, TCSANOW, &quiet) != 0) return;
  held_ = std::make_unique<saved_modes>(saved);
#endif
}

void system_terminal::release_typing() {
#ifndef _WIN32
  if (held_ == nullptr) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &held_->modes);
  held_.reset();
#endif
}
