// The POSIX side of the terminal: isatty, termios and the window size.

#include "platform/terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <memory>
#include <ostream>

namespace {

// While typing is held: the modes to put back, and the quiet ones. The
// handlers below read them; they are set before the handlers go in.
struct termios found_modes;
struct termios quiet_modes;
volatile std::sig_atomic_t holding = 0;

// The signals whose default action quits or stops the program (SIGSTOP
// cannot be caught), and SIGCONT, after which typing is held again.
constexpr int restoring[] = {SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT};
constexpr std::size_t restoring_count = sizeof restoring / sizeof restoring[0];
struct sigaction previous[restoring_count];
bool installed[restoring_count] = {};

// Only from the terminal's foreground: a background process that sets the
// modes is stopped with SIGTTOU.
void set_modes(const struct termios& modes) {
  if (tcgetpgrp(STDIN_FILENO) == getpgrp()) {
    tcsetattr(STDIN_FILENO, TCSANOW, &modes);
  }
}

// Puts the modes back, takes the signal's default action as if no handler
// were there (quit, or stop), and, once continued, holds typing again.
extern "C" void restore_for_signal(int number) {
  const int saved_errno = errno;
  if (number != SIGCONT) {
    if (holding != 0) set_modes(found_modes);
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    struct sigaction own = {};
    sigaction(number, &plain, &own);
    sigset_t just = {};
    sigemptyset(&just);
    sigaddset(&just, number);
    pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
    raise(number);
    // Here only after a stop, once continued.
    sigaction(number, &own, nullptr);
  }
  if (holding != 0) set_modes(quiet_modes);
  errno = saved_errno;
}

void install_handlers() {
  struct sigaction handler = {};
  handler.sa_handler = restore_for_signal;
  sigemptyset(&handler.sa_mask);
  handler.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < restoring_count; ++i) {
    if (sigaction(restoring[i], nullptr, &previous[i]) != 0) continue;
    // A signal ignored, or caught by someone else, is left to them.
    if (previous[i].sa_handler != SIG_DFL) continue;
    installed[i] = sigaction(restoring[i], &handler, nullptr) == 0;
  }
}

void remove_handlers() {
  for (std::size_t i = 0; i < restoring_count; ++i) {
    if (!installed[i]) continue;
    sigaction(restoring[i], &previous[i], nullptr);
    installed[i] = false;
  }
}

}  // namespace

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

system_terminal::~system_terminal() {
  release_typing();
  keep_typing_on_interrupt(false);
}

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
  // Ctrl-\ and Ctrl-Z must not leave the shell without echo, nor with its
  // type-ahead kept from Ctrl-C.
  found_modes = saved.modes;
  if (typing_kept_) found_modes.c_lflag &= ~static_cast<tcflag_t>(NOFLSH);
  quiet_modes = quiet;
  holding = 1;
  install_handlers();
}

void system_terminal::keep_typing_on_interrupt(bool keep) {
  if (!line_editing_ || keep == typing_kept_) return;
  // As set_modes: a background process would be stopped.
  if (tcgetpgrp(STDIN_FILENO) != getpgrp()) return;
  struct termios modes;
  if (tcgetattr(STDIN_FILENO, &modes) != 0) return;
  const auto flag = static_cast<tcflag_t>(NOFLSH);
  // A terminal that keeps its type-ahead already is left as it is.
  if (keep && (modes.c_lflag & flag) != 0) return;
  modes.c_lflag = keep ? (modes.c_lflag | flag) : (modes.c_lflag & ~flag);
  if (tcsetattr(STDIN_FILENO, TCSANOW, &modes) == 0 || !keep) {
    typing_kept_ = keep;
  }
}

void system_terminal::release_typing() {
  if (held_ == nullptr) return;
  holding = 0;
  remove_handlers();
  tcsetattr(STDIN_FILENO, TCSANOW, &held_->modes);
  held_.reset();
}
