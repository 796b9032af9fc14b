/*
 * Shares rounds of indexed tasks between the calling thread and pool workers, with the counters
 * guarded by one mutex. join and the workers' serve loops draw indices through run_one, and the
 * last task to end wakes the waiting lead. When lead ends, close releases the workers.
 */
#include "threads/rounds.h"

#include <utility>

void task_rounds::post(std::size_t count,
                       std::function<void(std::size_t)> task) {
  const std::lock_guard<std::mutex> lock(mutex_);
  task_ = std::move(task);
  count_ = count;
  next_ = 0;
  done_ = 0;
  posted_.notify_all();
}

void task_rounds::join() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (next_ < count_) run_one(lock);
  finished_.wait(lock, [this] { return done_ == count_; });
  // Emptied as it is thrown, so the next round's join does not throw it again.
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

bool task_rounds::serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (bool took = false;; took = true) {
    posted_.wait(lock, [this] { return closed_ || next_ < count_; });
    if (closed_) return took;
    run_one(lock);
  }
}

void task_rounds::close() {
  std::unique_lock<std::mutex> lock(mutex_);
  // A round left unjoined (the lead threw) starts no further task, and the
  // tasks under way, which use what the lead owns, end first.
  done_ += count_ - next_;
  // With count_ 1000, next_ 10 and done_ 7, done_ is now 997, and the wait is for the 3 still
  // running.
  next_ = count_;
  finished_.wait(lock, [this] { return done_ == count_; });
  closed_ = true;
  posted_.notify_all();
}

void task_rounds::run_one(std::unique_lock<std::mutex>& lock) {
  // Claimed under the lock, so no two threads run the same index.
  const std::size_t i = next_++;
  lock.unlock();
  std::exception_ptr failure;
  try {
    task_(i);
  } catch (...) {
    failure = std::current_exception();
  }
  lock.lock();
  if (failure && !failure_) failure_ = failure;
  if (++done_ == count_) finished_.notify_all();
}

void run_rounds(const thread_pool& pool,
                const std::function<void(task_rounds&)>& lead,
                parallel_runs* runs) {
  task_rounds rounds;
  // A missing worker's share runs after lead, when closed_ is set, so serve returns false without
  // waiting.
  pool.run_counted([&rounds](unsigned) { return rounds.serve(); },
                   [&] {
                     // However lead ends, the others must not wait on.
                     struct closing {
                       task_rounds& rounds;
                       ~closing() { rounds.close(); }
                     } on_return{rounds};
                     lead(rounds);
                   },
                   runs);
}
