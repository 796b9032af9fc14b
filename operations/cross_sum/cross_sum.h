#ifndef TABFUNC_OPERATIONS_CROSS_SUM_CROSS_SUM_H_
#define TABFUNC_OPERATIONS_CROSS_SUM_CROSS_SUM_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "table/func.h"
#include "threads/parallel_policy.h"
#include "threads/thread_pool.h"

/// The fit's product of sums: sum += x_p * y_l for p = 0 .. n-1 and, within
/// each p, l = 0 .. n-1, every update formed in extended and rounded to
/// double. Asks `monitor` (null allowed) before each p; when it says stop,
/// returns false and leaves *sum alone. No points give 0.
bool cross_sum_serial(const point_sequence& points, work_monitor* monitor,
                      double* sum);

/// Where the scheduler reads the time: seconds from any fixed start on the
/// wall clock, and of the processor time the calling thread has run
/// (negative where not known). The steady clock and the thread's own
/// unless a test gives its own.
class cross_sum_clock {
 public:
  virtual ~cross_sum_clock() = default;
  virtual double seconds() = 0;
  virtual double thread_seconds() = 0;
};

/// How the parallel sum cuts the n*n steps: rows into blocks of at most
/// `block_length` steps, a task is one such segment for as many rows as
/// make about `task_steps` steps (a stretch's, at least
/// `stretch_task_rows` rows), and a window, whose summaries are kept until
/// joined, holds about `window_tasks` tasks per thread; a block's segment
/// of fewer than `shortest_segment` steps is left to the join's chain; the
/// chain is timed once where a window's estimate exceeds
/// `time_chain_above` chain steps a step; a row that no stretch takes is
/// left to the model with at least `least_model_rows` rows after it (the
/// policy's sizes, which a test may set so that its engines run whatever
/// the policy says).
/// With integer_products the products are rounded in integer arithmetic
/// even where the x87 unit could round them; without adaptive every window
/// runs the block model, even where the serial chain would be faster (the
/// same bits either way, for tests); without lanes the model and the
/// chain take their steps one by one even where the processor could take
/// several at once; without from_guesses no window runs the chain from its
/// guesses instead of the model, even where they keep hitting; without
/// stretches no rows run as binade stretches, and without model the rows
/// the stretches leave run on the chain alone (each engine on its own,
/// for tests). `clock` (null: the steady clock) times the windows.
struct cross_sum_layout {
  std::size_t block_length = parallel_policy::fit_block_length;
  std::size_t task_steps = parallel_policy::fit_task_steps;
  std::size_t window_tasks = parallel_policy::fit_window_tasks;
  std::size_t stretch_task_rows = parallel_policy::fit_stretch_tile_rows;
  std::uint32_t shortest_segment = parallel_policy::fit_shortest_segment;
  double time_chain_above = parallel_policy::fit_time_chain_above;
  std::size_t least_model_rows = parallel_policy::fit_least_model_rows;
  bool integer_products = false;
  bool adaptive = true;
  bool lanes = true;
  bool from_guesses = true;
  bool stretches = true;
  bool model = true;
  cross_sum_clock* clock = nullptr;
};

/// What a parallel run did with its blocks: taken from the block model
/// whole (or from the chain run from their guess, which hit), or in part
/// run with the serial chain; and with its steps. Of the blocks, how many
/// were run from their guess, and how many of those missed. Of the binade
/// stretches, how many ran, how many were cut short by a row that did not
/// verify, the steps of their rows and of those the active columns. Of
/// the windows of rows, how many ran on the chain and how many on the pool.
struct cross_sum_counts {
  std::size_t modelled = 0;
  std::size_t redone = 0;
  std::size_t from_guesses = 0;
  std::size_t missed = 0;
  std::size_t modelled_steps = 0;
  std::size_t chained_steps = 0;
  std::size_t stretches = 0;
  std::size_t cut_stretches = 0;
  std::size_t stretched_steps = 0;
  std::size_t active_steps = 0;
  std::size_t chain_windows = 0;
  std::size_t pool_windows = 0;
};

/// Whether the block model rounds its products with the x87 unit (where
/// extended is x87 long double); elsewhere integer arithmetic does.
bool cross_sum_x87_products();

/// The same sum, bit for bit, computed on the threads of `pool`: each block
/// of steps is summarised by a model that follows the running sum from a
/// guessed start through every binade up to its first one, across zero
/// (walking the chain itself where the binade changes every few steps),
/// and the summaries are joined in order; the steps the model cannot vouch
/// for run the serial chain. The caller thread asks `monitor` between its
/// tasks; a stop returns false.
bool cross_sum_parallel(const point_sequence& points, const thread_pool& pool,
                        work_monitor* monitor, double* sum,
                        const cross_sum_layout& layout = {},
                        cross_sum_counts* counts = nullptr);

#endif  // TABFUNC_OPERATIONS_CROSS_SUM_CROSS_SUM_H_
