#ifndef TABFUNC_THREADS_THREAD_POOL_H_
#define TABFUNC_THREADS_THREAD_POOL_H_

#include <cstddef>
#include <functional>

/// The program's threads. A run starts its workers and joins them before it
/// returns, so no thread outlives the option that started it, and a run on
/// one thread is the calling thread alone.
class thread_pool {
 public:
  /// `threads` threads in all, the calling one among them; 0 counts as 1.
  explicit thread_pool(unsigned threads);

  unsigned size() const { return threads_; }

  /// Runs worker(k) for k = 1 .. size() - 1, each on a thread of its own,
  /// and lead() on the calling thread; returns when all have returned. A
  /// worker whose thread cannot be started runs on the calling thread after
  /// lead(). The first exception of any of them is rethrown here, after the
  /// join.
  void run_together(const std::function<void(unsigned)>& worker,
                    const std::function<void()>& lead) const;

  /// Runs task(i) for every i in [0, count), taken in index order by all
  /// threads, the calling one included. Between its own tasks the calling
  /// thread asks keep_going(fraction of the tasks done); once it says false
  /// no further task starts, and for_each returns false when the others
  /// have finished theirs. Tasks should be short (a few milliseconds), as
  /// that is how soon a stop takes effect.
  bool for_each(std::size_t count, const std::function<void(std::size_t)>& task,
                const std::function<bool(double)>& keep_going) const;

 private:
  unsigned threads_;
};

/// The pool of the program: as many threads as the processors it may run
/// on (std::thread::hardware_concurrency, less where the process is bound
/// to fewer), or TABFUNC_THREADS when that is set to a number from 1 up.
thread_pool& program_pool();

#endif  // TABFUNC_THREADS_THREAD_POOL_H_
