// The POSIX side of the signals: sigaction, without SA_RESTART.

#include "platform/interrupt.h"

#include <signal.h>

#include <csignal>
#include <cstddef>

namespace {

// Written by the handler at any point of the running code, so they have the type the standard lets
// a handler assign.
volatile std::sig_atomic_t interrupt_noted = 0;
volatile std::sig_atomic_t ending_noted = 0;

extern "C" void note_signal(int number) {
  interrupt_noted = 1;
  if (number != SIGINT) ending_noted = number;
}

constexpr int listened[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t listened_count = sizeof listened / sizeof listened[0];

class system_source : public work_signals {
 public:
  void start_listening() override {
    // Cleared before the handlers go in; clearing afterwards could lose a signal that came in
    // between.
    interrupt_noted = 0;
    ending_noted = 0;
    for (std::size_t i = 0; i < listened_count; ++i) listen(i);
  }

  void stop_listening() override {
    for (std::size_t i = 0; i < listened_count; ++i) {
      if (!listening_[i]) continue;
      sigaction(listened[i], &previous_[i], nullptr);
      listening_[i] = false;
    }
  }

  bool interrupted() override { return interrupt_noted != 0; }
  int ending_signal() override { return ending_noted; }
  // The same steady clock.
  double seconds() override { return quiet_signals().seconds(); }

 private:
  void listen(std::size_t i) {
    struct sigaction noted = {};
    noted.sa_handler = note_signal;
    sigemptyset(&noted.sa_mask);
    // No SA_RESTART: a read waiting on a pipe or a terminal must return.
    noted.sa_flags = 0;
    // Looked up before anything is installed, so an ignored signal is never caught, even briefly;
    // listening_ then stays false and stop_listening passes it over. Starting again without a stop
    // would save note_signal as the disposition to restore.
    if (sigaction(listened[i], nullptr, &previous_[i]) != 0) return;
    if (previous_[i].sa_handler == SIG_IGN) return;
    listening_[i] = sigaction(listened[i], &noted, nullptr) == 0;
  }

  bool listening_[listened_count] = {};
  struct sigaction previous_[listened_count] = {};
};

}  // namespace

work_signals& system_signals() {
  static system_source source;
  return source;
}

void ignore_write_signals() {
  // The write then fails with EPIPE, or EFBIG for the size limit.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}
