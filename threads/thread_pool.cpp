#include "threads/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/processors.h"

namespace {

// The first exception thrown by any thread of a run, rethrown after the
// join: a worker's std::bad_alloc must reach the menu like the caller's.
class first_failure {
 public:
  template <typename body>
  void guard(body&& run) {
    try {
      run();
    } catch (...) {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!failure_) failure_ = std::current_exception();
    }
  }

  void rethrow() const {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  std::mutex mutex_;
  std::exception_ptr failure_;
};

unsigned configured_threads() {
  if (const char* setting = std::getenv("TABFUNC_THREADS")) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(setting, &end, 10);
    if (end != setting && *end == '\0' && value >= 1 && value <= 1024) {
      return static_cast<unsigned>(value);
    }
  }
  return processors_available();
}

}  // namespace

thread_pool::thread_pool(unsigned threads) : threads_(std::max(threads, 1U)) {}

void thread_pool::run_together(const std::function<void(unsigned)>& worker,
                               const std::function<void()>& lead) const {
  first_failure failure;
  std::vector<std::thread> started;
  std::vector<unsigned> not_started;
  started.reserve(threads_ - 1);
  for (unsigned k = 1; k < threads_; ++k) {
    try {
      started.emplace_back(
          [&failure, &worker, k] { failure.guard([&] { worker(k); }); });
    } catch (const std::system_error&) {
      not_started.push_back(k);
    }
  }
  failure.guard(lead);
  for (const unsigned k : not_started) failure.guard([&] { worker(k); });
  for (std::thread& thread : started) thread.join();
  failure.rethrow();
}

bool thread_pool::for_each(
    std::size_t count, const std::function<void(std::size_t)>& task,
    const std::function<bool(double)>& keep_going) const {
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  std::atomic<bool> stop{false};
  const auto take_tasks = [&](bool asks) {
    for (;;) {
      if (asks) {
        const double fraction = count == 0 ? 1
                                           : static_cast<double>(done.load()) /
                                                 static_cast<double>(count);
        if (!keep_going(fraction)) stop.store(true);
      }
      if (stop.load()) return;
      const std::size_t i = next.fetch_add(1);
      if (i >= count) return;
      try {
        task(i);
      } catch (...) {
        // The others stop taking tasks; the exception reaches the caller.
        stop.store(true);
        throw;
      }
      done.fetch_add(1);
    }
  };
  run_together([&](unsigned) { take_tasks(false); }, [&] { take_tasks(true); });
  return !stop.load() && done.load() == count;
}

thread_pool& program_pool() {
  static thread_pool pool(configured_threads());
  return pool;
}
