#ifndef TABFUNC_THREADS_PARALLEL_RUNS_H_
#define TABFUNC_THREADS_PARALLEL_RUNS_H_

#include <atomic>
#include <cstdint>

/// How often a stage took its parallel path, and how often more than one
/// thread took part in it: a twin test reads both, so that it cannot pass
/// while comparing the serial path with itself. Counted once per run, by
/// the primitive that ran it (for_pieces, thread_pool::for_each,
/// run_rounds, ordered_blocks), from any thread.
class parallel_runs {
 public:
  /// One run, in which `threads` threads took a share of the work: the
  /// calling one and each worker that did some.
  void add(unsigned threads) {
    runs_.fetch_add(1, std::memory_order_relaxed);
    if (threads > 1) shared_.fetch_add(1, std::memory_order_relaxed);
  }
  std::uint64_t runs() const { return runs_.load(std::memory_order_relaxed); }
  std::uint64_t shared() const {
    return shared_.load(std::memory_order_relaxed);
  }

 private:
  std::atomic<std::uint64_t> runs_{0};
  std::atomic<std::uint64_t> shared_{0};
};

/// The parallel runs of each stage of the program.
namespace stage_runs {
inline parallel_runs grid;           // func's pool constructor
inline parallel_runs pointwise;      // the values of the sum and product
inline parallel_runs interpolation;  // the values of func::Inter
inline parallel_runs read;           // the parallel table reader
inline parallel_runs write;          // the parallel table writer
}  // namespace stage_runs

#endif  // TABFUNC_THREADS_PARALLEL_RUNS_H_
