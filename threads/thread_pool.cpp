#include "threads/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/processors.h"
#include "platform/worker_thread.h"
#include "threads/parallel_runs.h"

namespace {

// A worker's stack. The deepest measured is the fit's, about 22 KiB (in a
// Debug build as in a Release one; the reader and the writer take 9): a
// few times that, and the stacks of 64 threads take 4 MiB, where the
// system's default would take half a gigabyte. The sanitizers widen every
// frame several times over.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t worker_stack_bytes = std::size_t{1} << 20;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr std::size_t worker_stack_bytes = std::size_t{1} << 20;
#else
constexpr std::size_t worker_stack_bytes = std::size_t{64} << 10;
#endif
#else
constexpr std::size_t worker_stack_bytes = std::size_t{64} << 10;
#endif

// The first exception of the threads of a run, rethrown after all have
// returned: a worker's std::bad_alloc must reach the menu like the caller's.
template <typename body>
void guard(std::exception_ptr* failure, body&& run) {
  try {
    run();
  } catch (...) {
    if (!*failure) *failure = std::current_exception();
  }
}

}  // namespace

// The workers and the one run they serve. A run is posted by raising `run`;
// each worker takes it once, and the last to finish wakes the caller.
struct thread_pool::team {
  std::mutex mutex;
  std::condition_variable posted;    // A run was posted, or the pool closes.
  std::condition_variable finished;  // The last worker of a run returned.
  // Worker k is threads[k - 1].
  std::vector<std::unique_ptr<worker_thread>> threads;
  bool started = false;  // Starting them was tried.
  bool busy = false;     // A run holds the workers.
  bool closing = false;
  std::uint64_t run = 0;
  const std::function<void(unsigned)>* job = nullptr;
  unsigned active = 0;  // Workers still in the current run.
  std::exception_ptr failure;

  void serve(unsigned k) {
    std::unique_lock<std::mutex> lock(mutex);
    std::uint64_t seen = 0;
    for (;;) {
      posted.wait(lock, [&] { return closing || run != seen; });
      if (closing) return;
      seen = run;
      const std::function<void(unsigned)>& work = *job;
      lock.unlock();
      std::exception_ptr failed;
      guard(&failed, [&] { work(k); });
      lock.lock();
      if (failed && !failure) failure = failed;
      if (--active == 0) finished.notify_one();
    }
  }

  // Starts the workers of the first run, each taking its share at once;
  // returns how many serve it. Those that cannot be started are left out
  // for good. Called without the mutex, while the run holds the workers.
  unsigned start(unsigned wanted) {
    try {
      // No growth later: a vector that failed to grow would lose a thread
      // that is already serving.
      threads.reserve(wanted);
    } catch (const std::bad_alloc&) {
      return 0;
    }
    for (unsigned k = 1; k <= wanted; ++k) {
      {
        const std::lock_guard<std::mutex> lock(mutex);
        ++active;
      }
      try {
        auto thread = std::make_unique<worker_thread>([this, k] { serve(k); },
                                                      worker_stack_bytes);
        const std::lock_guard<std::mutex> lock(mutex);
        threads.push_back(std::move(thread));
      } catch (const std::exception&) {
        // std::system_error: the system refused the thread; std::bad_alloc:
        // no memory for it.
        const std::lock_guard<std::mutex> lock(mutex);
        if (--active == 0) finished.notify_one();
        return k - 1;
      }
    }
    return wanted;
  }
};

thread_pool::thread_pool(unsigned threads)
    : threads_(std::max(threads, 1U)),
      team_(threads_ > 1 ? new team : nullptr) {}

thread_pool::~thread_pool() {
  if (!team_) return;
  {
    const std::lock_guard<std::mutex> lock(team_->mutex);
    team_->closing = true;
  }
  team_->posted.notify_all();
  // Each worker_thread waits for its thread as it goes.
  team_->threads.clear();
}

unsigned thread_pool::workers_started() const {
  if (!team_) return 0;
  const std::lock_guard<std::mutex> lock(team_->mutex);
  return static_cast<unsigned>(team_->threads.size());
}

void thread_pool::run_together(const std::function<void(unsigned)>& worker,
                               const std::function<void()>& lead) const {
  std::exception_ptr failure;
  unsigned serving = 0;
  bool holds = false;  // This run holds the workers.
  bool starts = false;
  team* const workers = team_.get();
  if (workers != nullptr) {
    const std::lock_guard<std::mutex> lock(workers->mutex);
    if (!workers->busy) {
      holds = true;
      workers->busy = true;
      starts = !workers->started;
      workers->started = true;
      serving = static_cast<unsigned>(workers->threads.size());
      workers->job = &worker;
      workers->active = serving;
      workers->failure = nullptr;
      ++workers->run;
    }
  }
  if (serving > 0) workers->posted.notify_all();
  if (starts) serving = workers->start(threads_ - 1);
  guard(&failure, lead);
  for (unsigned k = serving + 1; k < threads_; ++k) {
    guard(&failure, [&] { worker(k); });
  }
  if (holds) {
    std::unique_lock<std::mutex> lock(workers->mutex);
    workers->finished.wait(lock, [&] { return workers->active == 0; });
    workers->job = nullptr;
    workers->busy = false;
    if (!failure) failure = std::exchange(workers->failure, nullptr);
  }
  if (failure) std::rethrow_exception(failure);
}

void thread_pool::run_counted(const std::function<bool(unsigned)>& worker,
                              const std::function<void()>& lead,
                              parallel_runs* runs) const {
  // One reference for the shares to hold: std::function keeps that much in
  // place, where a pool short of memory must not allocate.
  struct counting {
    const std::function<bool(unsigned)>& worker;
    // The share of a worker that could not be started runs on the calling
    // thread, and is not another thread's.
    std::thread::id caller;
    std::atomic<unsigned> helpers{0};
  } count{worker, std::this_thread::get_id()};
  run_together(
      [&count](unsigned k) {
        if (count.worker(k) && std::this_thread::get_id() != count.caller) {
          ++count.helpers;
        }
      },
      lead);
  if (runs != nullptr) runs->add(1 + count.helpers.load());
}

bool thread_pool::for_each(std::size_t count,
                           const std::function<void(std::size_t)>& task,
                           const std::function<bool(double)>& keep_going,
                           parallel_runs* runs) const {
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  std::atomic<bool> stop{false};
  if (count == 0) return true;
  // Asked once before any thread starts, so that every run is asked at
  // least once, however quickly the others take the tasks.
  if (!keep_going(0)) return false;
  // True when it took a task.
  const auto take_tasks = [&](bool asks) {
    for (bool took = false;; took = true) {
      if (stop.load()) return took;
      const std::size_t i = next.fetch_add(1);
      if (i >= count) return took;
      // Asked only before a task, so the fraction stays below 1.
      if (asks && i > 0 &&
          !keep_going(static_cast<double>(done.load()) /
                      static_cast<double>(count))) {
        stop.store(true);
        return took;
      }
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
  run_counted([&](unsigned) { return take_tasks(false); },
              [&] { take_tasks(true); }, runs);
  return !stop.load() && done.load() == count;
}

unsigned threads_from_setting(const char* setting, unsigned processors,
                              std::string* problem) {
  // Set and empty is as unset, as scripts write TABFUNC_THREADS=$n for "the
  // default" when n is empty.
  if (setting == nullptr || *setting == '\0') return processors;
  // Digits only: strtoul would take a sign, spaces and "0x".
  const char* end = setting;
  unsigned long value = 0;
  while (*end >= '0' && *end <= '9' && value <= max_threads) {
    value = value * 10 + static_cast<unsigned long>(*end - '0');
    ++end;
  }
  if (end != setting && *end == '\0' && value >= 1 && value <= max_threads) {
    return static_cast<unsigned>(value);
  }
  if (problem != nullptr) {
    *problem =
        '"' + std::string(setting) + "\" is not a whole number from 1 to " +
        std::to_string(max_threads) + "; using " + std::to_string(processors) +
        (processors == 1 ? " thread" : " threads");
  }
  return processors;
}

namespace {

struct configured_pool {
  std::string problem;
  thread_pool pool;

  configured_pool()
      : pool(threads_from_setting(std::getenv("TABFUNC_THREADS"),
                                  processors_available(), &problem)) {}
};

configured_pool& configured() {
  // Never destroyed: at the end of the program its workers sleep until the
  // system ends them, rather than each being woken and waited for.
  static configured_pool* const pool = new configured_pool;
  return *pool;
}

}  // namespace

thread_pool& program_pool() { return configured().pool; }

std::string program_pool_problem() { return configured().problem; }
