#ifndef TABFUNC_THREADS_ROUNDS_H_
#define TABFUNC_THREADS_ROUNDS_H_

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>

#include "threads/thread_pool.h"

class parallel_runs;

/// Rounds of tasks for work whose calling thread has its own part between
/// handing out tasks and using their results, such as reading the next
/// window of a file while the threads parse this one. Made by run_rounds.
class task_rounds {
 public:
  /// Hands out task(i) for every i in [0, count); the pool's other threads
  /// start on them at once. The round before must have been joined.
  void post(std::size_t count, std::function<void(std::size_t)> task);

  /// Takes tasks of the posted round on the calling thread until none is
  /// left, then waits for the others'; rethrows the first exception of a
  /// task of the round, once every task of it has returned.
  void join();

 private:
  friend void run_rounds(const thread_pool& pool,
                         const std::function<void(task_rounds&)>& lead,
                         parallel_runs* runs);

  bool serve();
  void close();
  void run_one(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable posted_;
  std::condition_variable finished_;
  std::function<void(std::size_t)> task_;
  std::size_t count_ = 0;
  std::size_t next_ = 0;
  std::size_t done_ = 0;
  std::exception_ptr failure_;
  bool closed_ = false;
};

/// Runs lead(rounds) on the calling thread while the other threads of
/// `pool` take the tasks of each round it posts; returns when lead returns
/// (of a round it posted and did not join, no further task starts and the
/// started ones end first). On a pool of one
/// thread, or one whose workers are busy, the calling thread does every
/// task itself in join(), with the same result. An exception of lead
/// reaches the caller. Adds the run to *runs (null allowed), with the
/// calling thread and each worker that took a task.
void run_rounds(const thread_pool& pool,
                const std::function<void(task_rounds&)>& lead,
                parallel_runs* runs = nullptr);

#endif  // TABFUNC_THREADS_ROUNDS_H_
