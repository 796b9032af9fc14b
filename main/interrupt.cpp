/*
 * Provides two sources of interrupts and time: one notes SIGINT in a flag between start and stop,
 * the other reports none. The flag belongs to the process, since a signal handler receives no
 * object, and the work polls it through interrupted().
 */
#include "main/interrupt.h"

#include <chrono>
#include <csignal>

#ifndef _WIN32
#include <signal.h>
#endif

namespace {

// The type a handler may write without a torn value being read.
volatile std::sig_atomic_t interrupt_noted = 0;

extern "C" void note_interrupt(int) {
#ifdef _WIN32
  // The C runtime puts the default back before it calls a handler, and the
  // default ends the program at the next Ctrl-C.
  std::signal(SIGINT, note_interrupt);
#endif
  interrupt_noted = 1;
}

double steady_seconds() {
  return std::chrono::duration<double>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class system_source : public work_signals {
 public:
  void start_listening() override {
    // Cleared before the handler goes in, so a Ctrl-C right after that is kept.
    interrupt_noted = 0;
#ifdef _WIN32
    // signal() tells the old handler only by replacing it, so an ignored SIGINT has to be set
    // back.
    previous_ = std::signal(SIGINT, note_interrupt);
    listening_ = previous_ != SIG_IGN;
    if (!listening_) std::signal(SIGINT, SIG_IGN);
#else
    struct sigaction noted = {};
    noted.sa_handler = note_interrupt;
    sigemptyset(&noted.sa_mask);
    // No SA_RESTART: a read waiting on a pipe or a terminal must return.
    noted.sa_flags = 0;
    // Only asks for the current disposition. A second start without a stop would save
    // note_interrupt itself as the one to restore.
    if (sigaction(SIGINT, nullptr, &previous_) != 0) return;
    if (previous_.sa_handler == SIG_IGN) return;
    listening_ = sigaction(SIGINT, &noted, nullptr) == 0;
#endif
  }

  void stop_listening() override {
    // Without a handler installed by start_listening there is nothing to restore.
    if (!listening_) return;
#ifdef _WIN32
    std::signal(SIGINT, previous_);
#else
    sigaction(SIGINT, &previous_, nullptr);
#endif
    listening_ = false;
  }

  bool interrupted() override { return interrupt_noted != 0; }
  double seconds() override { return steady_seconds(); }

 private:
  bool listening_ = false;
#ifdef _WIN32
  void (*previous_)(int) = SIG_DFL;
#else
  struct sigaction previous_ = {};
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
