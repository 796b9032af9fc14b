// What every platform shares of the signals: the quiet source and its
// steady clock. The system's signals are in posix/ and win32/.

#include "platform/interrupt.h"

#include <chrono>

namespace {

class quiet_source : public work_signals {
 public:
  void start_listening() override {}
  void stop_listening() override {}
  bool interrupted() override { return false; }
  double seconds() override {
    return std::chrono::duration<double>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};

}  // namespace

work_signals& quiet_signals() {
  static quiet_source source;
  return source;
}
