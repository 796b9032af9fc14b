#ifndef TABFUNC_THREADS_THREAD_POOL_H_
#define TABFUNC_THREADS_THREAD_POOL_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class parallel_runs;

/// The program's threads: the calling one and size() - 1 workers, started
/// when a run first needs them and kept, asleep between runs, until the
/// pool is destroyed, so every stage and option of a session reuses the
/// same threads. A pool of one thread is the calling thread alone and never
/// starts one. A worker that cannot be started (no memory, a limit on
/// threads) is not tried again: its share runs on the calling thread, so
/// the work is done with fewer threads, never refused.
///
/// One run at a time: a run asked for while another holds the workers (a
/// task that runs work on its own pool, or a second caller) is done by the
/// calling thread alone, with the same result.
class thread_pool {
 public:
  /// `threads` threads in all, the calling one among them; 0 counts as 1.
  explicit thread_pool(unsigned threads);
  /// Stops the workers and waits for them; no run may be in progress.
  ~thread_pool();
  thread_pool(const thread_pool&) = delete;
  thread_pool& operator=(const thread_pool&) = delete;

  unsigned size() const { return threads_; }

  /// Workers started so far and still serving: size() - 1 once a run has
  /// needed them, fewer where some could not be started.
  unsigned workers_started() const;

  /// Runs worker(k) for k = 1 .. size() - 1, each on a worker of its own,
  /// and lead() on the calling thread; returns when all have returned. The
  /// share of a worker that is missing runs on the calling thread after
  /// lead(), so a worker must not wait for anything that lead() alone
  /// would do (run_rounds and ordered_blocks build on this). The first
  /// exception of any of them is rethrown here, after all have returned.
  void run_together(const std::function<void(unsigned)>& worker,
                    const std::function<void()>& lead) const;

  /// run_together, adding the run to *runs (null allowed) with the calling
  /// thread and each worker whose share returned true (it did some of the
  /// work) on a thread of its own.
  void run_counted(const std::function<bool(unsigned)>& worker,
                   const std::function<void()>& lead,
                   parallel_runs* runs) const;

  /// Runs task(i) for every i in [0, count), taken in index order by all
  /// threads, the calling one included. The calling thread asks
  /// keep_going(fraction of the tasks done, below 1) before the others start
  /// and before each task it takes; once it says false no further task
  /// starts, and for_each returns false when the others have finished
  /// theirs. Tasks should be short (a few milliseconds), as
  /// that is how soon a stop takes effect. Adds the run to *runs (null
  /// allowed), with the calling thread and each worker that took a task.
  bool for_each(std::size_t count, const std::function<void(std::size_t)>& task,
                const std::function<bool(double)>& keep_going,
                parallel_runs* runs = nullptr) const;

 private:
  struct team;

  unsigned threads_;
  std::unique_ptr<team> team_;
};

/// The pool size TABFUNC_THREADS asks for, given its value (null when it
/// is not set) and the processors the program may run on: `processors` when
/// it is unset or empty. Any other value that is not a whole number from 1
/// to max_threads gives `processors` too and sets *problem (null allowed)
/// to why and what is used instead, for the caller to show; otherwise
/// *problem is left alone.
unsigned threads_from_setting(const char* setting, unsigned processors,
                              std::string* problem);

/// The most threads TABFUNC_THREADS may ask for: far more than the work can
/// use, and few enough that their stacks stay small beside the tables.
constexpr unsigned max_threads = 256;

/// The pool of the program: as many threads as the processors it may run
/// on (less where the process is bound to fewer), or TABFUNC_THREADS. It
/// lasts until the program ends.
thread_pool& program_pool();

/// Why program_pool() did not take TABFUNC_THREADS as it stands and what it
/// took instead, or empty; for main/ to warn about once.
std::string program_pool_problem();

#endif  // TABFUNC_THREADS_THREAD_POOL_H_
