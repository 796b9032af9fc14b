// The Windows side of the signals: signal() only, and SIGINT alone.

#include "platform/interrupt.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t interrupt_noted = 0;

extern "C" void note_signal(int number) {
  // The C runtime puts the default back before it calls a handler, and the
  // default ends the program at the next Ctrl-C.
  std::signal(number, note_signal);
  interrupt_noted = 1;
}

class system_source : public work_signals {
 public:
  void start_listening() override {
    interrupt_noted = 0;
    previous_ = std::signal(SIGINT, note_signal);
    listening_ = previous_ != SIG_IGN;
    if (!listening_) std::signal(SIGINT, SIG_IGN);
  }

  void stop_listening() override {
    if (!listening_) return;
    std::signal(SIGINT, previous_);
    listening_ = false;
  }

  bool interrupted() override { return interrupt_noted != 0; }
  // The same steady clock.
  double seconds() override { return quiet_signals().seconds(); }

 private:
  bool listening_ = false;
  void (*previous_)(int) = nullptr;
};

}  // namespace

work_signals& system_signals() {
  static system_source source;
  return source;
}

// Windows has neither SIGPIPE nor SIGXFSZ: a write fails with its errno.
void ignore_write_signals() {}
