#ifndef TABFUNC_THREADS_PAUSING_MONITOR_H_
#define TABFUNC_THREADS_PAUSING_MONITOR_H_

#include <chrono>
#include <thread>

#include "threads/work_monitor.h"

/// A monitor that holds the calling thread a moment each time it is asked,
/// that is before each task the caller takes, so that the pool's workers,
/// however late they wake on a busy machine, take some of a run's tasks:
/// for the twin tests, which must show that a parallel side ran on more
/// than one thread. It never stops the work.
class pausing_monitor final : public work_monitor {
 public:
  explicit pausing_monitor(
      std::chrono::microseconds pause = std::chrono::microseconds(200))
      : pause_(pause) {}

  bool keep_going(double) override {
    std::this_thread::sleep_for(pause_);
    return true;
  }

 private:
  std::chrono::microseconds pause_;
};

#endif  // TABFUNC_THREADS_PAUSING_MONITOR_H_
