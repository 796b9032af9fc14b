#include "platform/interrupt.h"

#include <chrono>
#include <csignal>
#include <cstddef>

#ifndef _WIN32
#include <signal.h>
#endif

namespace {

volatile std::sig_atomic_t interrupt_noted = 0;
volatile std::sig_atomic_t ending_noted = 0;

extern "C" void note_signal(int number) {
#ifdef _WIN32
  // The C runtime puts the default back before it calls a handler, and the
  // default ends the program at the next Ctrl-C.
  std::signal(number, note_signal);
#endif
  interrupt_noted = 1;
  if (number != SIGINT) ending_noted = number;
}

double steady_seconds() {
  return std::chrono::duration<double>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

#ifdef _WIN32
constexpr int listened[] = {SIGINT};
#else
constexpr int listened[] = {SIGINT, SIGTERM, SIGHUP};
#endif
constexpr std::size_t listened_count = sizeof listened / sizeof listened[0];

class system_source : public work_signals {
 public:
  void start_listening() override {
    interrupt_noted = 0;
    ending_noted = 0;
    for (std::size_t i = 0; i < listened_count; ++i) listen(i);
  }

  void stop_listening() override {
    for (std::size_t i = 0; i < listened_count; ++i) {
      if (!listening_[i]) continue;
#ifdef _WIN32
      std::signal(listened[i], previous_[i]);
#else
      sigaction(listened[i], &previous_[i], nullptr);
#endif
      listening_[i] = false;
    }
  }

  bool interrupted() override { return interrupt_noted != 0; }
  int ending_signal() override { return ending_noted; }
  double seconds() override { return steady_seconds(); }

 private:
  void listen(std::size_t i) {
#ifdef _WIN32
    previous_[i] = std::signal(listened[i], note_signal);
    listening_[i] = previous_[i] != SIG_IGN;
    if (!listening_[i]) std::signal(listened[i], SIG_IGN);
#else
    struct sigaction noted = {};
    noted.sa_handler = note_signal;
    sigemptyset(&noted.sa_mask);
    // No SA_RESTART: a read waiting on a pipe or a terminal must return.
    noted.sa_flags = 0;
    if (sigaction(listened[i], nullptr, &previous_[i]) != 0) return;
    if (previous_[i].sa_handler == SIG_IGN) return;
    listening_[i] = sigaction(listened[i], &noted, nullptr) == 0;
#endif
  }

  bool listening_[listened_count] = {};
#ifdef _WIN32
  void (*previous_[listened_count])(int) = {};
#else
  struct sigaction previous_[listened_count] = {};
#endif
};

class quiet_source : public work_signals {
 public:
  void start_listening() override {}
  void stop_listening() override {}
  bool interrupted() override { return false; }
  double seconds() override { return steady_seconds(); }
};

}  // namespace

work_signals& system_signals() {
  static system_source source;
  return source;
}

work_signals& quiet_signals() {
  static quiet_source source;
  return source;
}

void ignore_write_signals() {
#ifndef _WIN32
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
#endif
}
