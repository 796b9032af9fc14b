/*
 * Tells terminals from other descriptors, clears the screen and turns echo off and on. On POSIX
 * the modes hold_typing finds stay in held_ until release_typing or the destructor puts them back;
 * on Windows both do nothing.
 */
#include "platform/terminal.h"

#include <memory>
#include <ostream>

#ifdef _WIN32
#include <io.h>

#include "platform/windows_console.h"
#else
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#endif

bool is_terminal(int descriptor) {
#ifdef _WIN32
  return _isatty(descriptor) != 0;
#else
  return isatty(descriptor) != 0;
#endif
}

void clear_screen(std::ostream& screen) {
#ifdef _WIN32
  clear_windows_console(screen);
#else
  // Home the cursor, then erase the screen; the scroll-back is the user's.
  screen << "\x1b[H\x1b[2J" << std::flush;
#endif
}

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
  // A second hold would save the quiet modes as the ones to restore.
  if (!line_editing_ || held_ != nullptr) return;
  saved_modes saved;
  if (tcgetattr(STDIN_FILENO, &saved.modes) != 0) return;
  struct termios quiet = saved.modes;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  // TCSANOW keeps unread input, where TCSAFLUSH would drop the keys already typed.
  if (tcsetattr(STDIN_FILENO, TCSANOW, &quiet) != 0) return;
  // Set only after the change succeeded, so a null held_ means nothing to restore.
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
