#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "operations/cross_sum/chain.h"
#include "operations/cross_sum/cross_sum.h"
#include "operations/cross_sum/lanes.h"
#include "operations/cross_sum/model.h"
#include "operations/cross_sum/products.h"
#include "operations/cross_sum/stretch.h"
#include "threads/parallel_policy.h"
#include "threads/parallel_runs.h"
#include "threads/thread_time.h"

namespace {

using namespace cross_sum_detail;

// How far a guess missed the true sum: nothing for a hit, else about the
// log of the units of the last place between them.
std::size_t guess_miss(double guess, double sum) {
  const std::uint64_t g = bits_of(guess);
  const std::uint64_t t = bits_of(sum);
  if (g == t) return 0;
  if (!std::isfinite(guess) || !std::isfinite(sum) ||
      ((g ^ t) & sign_bit) != 0) {
    return 66;
  }
  return 1 + static_cast<std::size_t>(bit_length(g > t ? g - t : t - g));
}

// The steady clock and the thread's own, where the layout gives none.
class steady_clock_seconds final : public cross_sum_clock {
 public:
  double seconds() override {
    return std::chrono::duration<double>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  double thread_seconds() override { return thread_run_seconds(); }
};

// Both readings of the clock at a window's start, and the time since then
// as parallel_policy::fit_window_seconds takes it.
class stopwatch {
 public:
  explicit stopwatch(cross_sum_clock* clock)
      : clock_(clock),
        wall_(clock->seconds()),
        thread_(clock->thread_seconds()) {}

  double seconds(bool one_thread) const {
    const double wall = clock_->seconds() - wall_;
    const double thread = thread_ < 0 ? -1 : clock_->thread_seconds() - thread_;
    return parallel_policy::fit_window_seconds(wall, thread, one_thread);
  }

 private:
  cross_sum_clock* clock_;
  double wall_;
  double thread_;
};

// The block model's windows over any run of rows: the table's prefix sums
// and the guesses' state are made once and kept from one run to the next,
// so that the scheduler can give it the rows the stretches leave.
class model_windows {
 public:
  model_windows(bool integer_rounding, const point_sequence& points,
                const thread_pool& pool, const cross_sum_layout& layout,
                cross_sum_clock* clock);

  // Rows [first_row, end_row) from the chain's sum s before them; false
  // where the monitor said stop.
  bool run(std::size_t first_row, std::size_t end_row, work_monitor* monitor,
           double& s, cross_sum_counts* tally);

  const std::vector<double>& values() const { return ys; }
  const std::vector<factor>& value_factors() const { return factors; }

 private:
  // The guess of kind `how` for block k of row p of the window from `top`.
  extended naive(std::size_t p, std::size_t k) const {
    return x_before[p] * y_total + extended(points_[p].x) * y_before[k];
  }
  double guess_of(int how, extended base, std::size_t p, std::size_t k,
                  std::size_t top) const;

  const bool integer;
  const point_sequence& points_;
  const thread_pool& pool_;
  const cross_sum_layout& layout_;
  cross_sum_clock* const clock_;
  const std::size_t n;
  // Each row p is cut into the same segments of columns.
  const std::size_t length;
  const std::size_t segments;
  const bool lanes;

  // The guess of the running sum at a block's start, (x_0 + .. + x_{p-1})
  // times the sum of all y plus x_p times the y before the block, needs
  // only prefix sums; a bad guess costs chained steps, never a digit.
  std::vector<extended> x_before;
  std::vector<extended> y_before;
  std::vector<char> y_finite;
  std::vector<double> y_bound;
  extended y_total = 0;

  // A task runs one segment of columns for a group of rows, so that its
  // values stay in the core's cache; a window is a group of rows, all
  // columns, whose summaries are kept until they are joined.
  std::vector<double> ys;
  std::vector<factor> factors;
  std::size_t group = 1;
  std::size_t window = 1;
  std::vector<block_run> runs;

  // The chain drifts from the exact sums by its roundings, slowly: what it
  // drifted over the last window, carried on at the same pace, corrects the
  // guesses of the next one, which matters where the sum keeps close to a
  // binade's edge.
  extended drift = 0;
  extended drift_per_row = 0;
  std::size_t drift_row = 0;
  // The guesses: the sum from prefix sums alone, as if no step rounded,
  // corrected by what the chain is known to have drifted from it: at a
  // row's start, carried on at that pace (by_drift); or at the same block
  // of the last row joined (by_last_row) or of the last row of the same
  // parity (by_row_pair), where rows repeat their roundings (rows of one
  // x, or of two alternating ones). Each join scores the three on its
  // window, with what was known before it; the next window takes the best.
  enum { by_drift, by_last_row, by_row_pair, guess_kinds };
  int kind = by_drift;
  // The chain's offsets from the naive sums at each block of the last two
  // rows joined, by the row's parity; the join writes the next ones.
  std::vector<extended> offsets;
  std::vector<extended> next_offsets;
  // About fit_scored_blocks blocks, in whole rows from the window's end,
  // are scored; at least the two rows whose offsets the guesses take.
  std::size_t scored_rows = 0;
  std::size_t offset_rows = 0;
  // Where the guesses hit, the chain run on the pool from each block's
  // guess is cheaper than the model, and exact wherever the join finds the
  // true start at the guess itself; a block that missed runs on the join's
  // chain. The estimates are in the units of parallel_policy's costs.
  bool guessing = false;  // the next window runs from the guesses
  bool guessed = false;   // and so does the window being run
  bool checking = false;  // the model timed with a new kind of guess
  bool all_scored = false;
  double model_estimate = 1;
  // Seconds per step of the last window of each, and the kind of guess
  // it took.
  double model_pace = 0;
  double guessing_pace = 0;
  int model_kind = -1;
  int guessing_kind = -1;
  bool worth_it = true;
  double total = 1;
  bool probe = true;
  // The pool has not yet won a window after its probe.
  bool trying = true;
  // Windows on the chain after a probe that lost, doubled at each loss,
  // and within retry_rows rows.
  std::size_t backoff = 1;
  std::size_t retry_rows = 1;
  // The rows of the pool's next window that is not short: after windows
  // on the chain it starts short and doubles while the pool wins.
  std::size_t span = 1;
  // Where the estimate is close, the times decide: seconds per step of the
  // last window on the chain (once one has run) and on the pool. Where the
  // thread's own time is not known, a stop in the chain's timing would
  // keep the pool for good: the chain is timed again after retry_rows rows
  // on the pool.
  double chain_pace = 0;
  bool measure_chain = false;
  bool wall_only = false;
  std::size_t pool_rows = 0;
};

model_windows::model_windows(bool integer_rounding,
                             const point_sequence& points,
                             const thread_pool& pool,
                             const cross_sum_layout& layout,
                             cross_sum_clock* clock)
    : integer(integer_rounding),
      points_(points),
      pool_(pool),
      layout_(layout),
      clock_(clock),
      n(points.size()),
      length(std::clamp<std::size_t>(layout.block_length, 1,
                                     std::min<std::size_t>(n, 1u << 30))),
      segments((n + length - 1) / length),
      lanes(layout.lanes && lanes_available()),
      x_before(n),
      y_before(segments),
      y_finite(segments),
      y_bound(segments),
      ys(n),
      offsets(2 * segments),
      next_offsets(2 * segments),
      total(static_cast<double>(n)) {
  extended x_total = 0;
  for (std::size_t p = 0; p < n; ++p) {
    x_before[p] = x_total;
    x_total += extended(points[p].x);
  }
  for (std::size_t k = 0; k < segments; ++k) {
    y_before[k] = y_total;
    bool finite = true;
    double bound = 0;
    for (std::size_t l = k * length; l < std::min(n, (k + 1) * length); ++l) {
      finite = finite && std::isfinite(points[l].y);
      bound = std::max(bound, std::fabs(points[l].y));
      y_total += extended(points[l].y);
    }
    y_finite[k] = finite ? 1 : 0;
    y_bound[k] = bound;
  }
  for (std::size_t l = 0; l < n; ++l) ys[l] = points[l].y;
  if (integer_rounding) {
    factors.resize(n);
    for (std::size_t l = 0; l < n; ++l) {
      factors[l] = std::isfinite(ys[l]) ? factor_of(ys[l]) : factor{0, 0};
    }
  }
  group = std::max<std::size_t>(1, layout.task_steps / length);
  window = group * std::max<std::size_t>(
                       1, std::max<std::size_t>(layout.window_tasks, 1) *
                              pool.size() / segments);
  runs.resize(std::min(window, n) * segments);
  span = window;
  retry_rows = parallel_policy::fit_retry_rows(n, window);
  wall_only = clock_->thread_seconds() < 0;
  scored_rows =
      std::max<std::size_t>(2, parallel_policy::fit_scored_blocks / segments);
}

double model_windows::guess_of(int how, extended base, std::size_t p,
                               std::size_t k, std::size_t top) const {
  if (how == by_last_row) {
    return static_cast<double>(base + offsets[(top - 1) % 2 * segments + k]);
  }
  if (how == by_row_pair) {
    return static_cast<double>(base + offsets[p % 2 * segments + k]);
  }
  return static_cast<double>(
      base + drift +
      drift_per_row *
          extended(static_cast<double>(p) - static_cast<double>(drift_row)));
}

bool model_windows::run(std::size_t first_row, std::size_t end_row,
                        work_monitor* monitor, double& s,
                        cross_sum_counts* tally) {
  // The first window of a run guesses with a drift from before the rows
  // the stretches took: like the table's first, it does not decide.
  probe = true;
  for (std::size_t top = first_row, rows = 0; top < end_row; top += rows) {
    // The first two windows, the first after a window on the chain, and
    // those that time the model with a new kind of guess or try
    // the guesses are one group of rows: the drift and the kinds of guess
    // are known early, and a probe or a trial costs little.
    const bool trial = guessing && !guessed;
    const bool short_window =
        measure_chain ||
        (worth_it && (probe || trial || checking || !all_scored));
    rows = std::min(short_window
                        ? parallel_policy::fit_short_window_rows(
                              group, pool_.size(), !worth_it || measure_chain)
                    : worth_it ? span
                               : std::min(window * backoff, retry_rows),
                    end_row - top);
    guessed = guessing;
    const stopwatch started(clock_);
    if (!worth_it || measure_chain) {
      // A window on the chain, asking the monitor between rows; its drift
      // is known exactly for the probe after it.
      for (std::size_t p = top; p < top + rows; ++p) {
        if (monitor != nullptr &&
            !monitor->keep_going(static_cast<double>(p) / total)) {
          return false;
        }
        if (p + 1 == top + rows) {
          drift = extended(s) - x_before[p] * y_total;
          drift_per_row = 0;
          drift_row = p;
          if (!is_finite(drift)) drift = 0;
        }
        if (p + 2 < top + rows) {
          s = add_products(s, points_[p].x, ys.data(), n, lanes);
          continue;
        }
        // The last two rows block by block, for the offsets.
        for (std::size_t k = 0; k < segments; ++k) {
          const std::size_t begin = k * length;
          offsets[p % 2 * segments + k] = extended(s) - naive(p, k);
          s = add_products(s, points_[p].x, ys.data() + begin,
                           std::min(n, begin + length) - begin, lanes);
        }
      }
      next_offsets = offsets;
      offset_rows += rows;
      tally->redone += rows * segments;
      // A chain timed again while the pool wins goes back to the pool's
      // whole windows: a probe of a few rows would be timed against it.
      const bool retimed = worth_it && chain_pace != 0;
      // The calling thread alone ran these rows.
      chain_pace = started.seconds(true) / static_cast<double>(rows * n);
      ++tally->chain_windows;
      // After the pool lost, its windows start again from twice its
      // probe's rows.
      if (!worth_it) {
        span = std::min(window, 2 * parallel_policy::fit_short_window_rows(
                                        group, pool_.size(), false));
      }
      pool_rows = 0;
      measure_chain = false;
      if (retimed) continue;
      worth_it = true;
      probe = true;
      trying = true;
      continue;
    }
    const std::size_t tasks = (rows + group - 1) / group * segments;
    const bool finished = pool_.for_each(
        tasks,
        [&](std::size_t task) {
          const std::size_t k = task % segments;
          const std::size_t from = task / segments * group;
          const std::size_t to = std::min(rows, from + group);
          const std::size_t begin = k * length;
          const std::size_t steps = std::min(n, (k + 1) * length) - begin;
          for (std::size_t i = from; i < to; ++i) {
            const double x = points_[top + i].x;
            block_run& run = runs[i * segments + k];
            if (y_finite[k] == 0 || !std::isfinite(x)) {
              run.clear();
              continue;
            }
            const double guess =
                guess_of(kind, naive(top + i, k), top + i, k, top);
            if (guessing) {
              run.clear();
              run.from_guess = true;
              run.start = guess;
              run.end = add_products(guess, x, ys.data() + begin, steps, lanes);
              continue;
            }
            if (integer) {
              model_integer_block(x, factors.data() + begin, ys.data() + begin,
                                  steps, y_bound[k], guess, lanes,
                                  layout_.shortest_segment, &run);
            } else {
              model_x87_block(x, ys.data() + begin, steps, y_bound[k], guess,
                              lanes, layout_.shortest_segment, &run);
            }
          }
        },
        [&](double fraction) {
          return round_keeps_going(monitor, top, rows, n, fraction);
        },
        &stage_runs::fit);
    if (!finished) return false;
    // A probe of a few tasks leaves threads idle that a window would use.
    const double model_seconds =
        started.seconds(pool_.size() == 1) *
        static_cast<double>(std::min<std::size_t>(tasks, pool_.size())) /
        static_cast<double>(pool_.size());
    const stopwatch joined(clock_);

    // The join, in the chain's order.
    const double fraction = static_cast<double>(top + rows) / total;
    std::size_t since_asked = 0;
    extended first_drift = 0;
    extended last_drift = 0;
    bool drift_known = true;
    std::size_t changes = 0;
    std::size_t walked = 0;
    const std::size_t modelled_before = tally->modelled_steps;
    // Each kind of guess scored on the window's last rows (all of them
    // would cost the join, which runs alone, a tenth of its time): its
    // hits, and how far it missed in all.
    const std::size_t scored_from = rows - std::min(rows, scored_rows);
    const std::size_t scored_kinds = offset_rows >= 2 ? guess_kinds : 1;
    all_scored = scored_kinds == guess_kinds;
    std::size_t misses[guess_kinds] = {};
    std::size_t hits[guess_kinds] = {};
    // The drift's pace is taken over the window's second half: its first
    // rows may drift unlike the rest (a table's first row of another size,
    // which takes the sum where the others keep it).
    const std::size_t mid = rows / 2;
    for (std::size_t i = 0; i < rows; ++i) {
      if (i == mid || i + 1 == rows) {
        const extended off = extended(s) - x_before[top + i] * y_total;
        drift_known = drift_known && is_finite(off);
        if (i == mid) first_drift = off;
        if (i + 1 == rows) last_drift = off;
      }
      for (std::size_t k = 0; k < segments; ++k) {
        const std::size_t redone = tally->redone;
        const std::size_t begin = k * length;
        if (i >= scored_from) {
          const extended base = naive(top + i, k);
          for (std::size_t how = 0; how < scored_kinds; ++how) {
            const std::size_t missed = guess_miss(
                guess_of(static_cast<int>(how), base, top + i, k, top), s);
            misses[how] += missed;
            hits[how] += missed == 0 ? 1 : 0;
          }
          next_offsets[(top + i) % 2 * segments + k] = extended(s) - base;
        }
        changes += runs[i * segments + k].changes;
        walked += runs[i * segments + k].walked;
        s = join_block(s, runs[i * segments + k], points_[top + i].x,
                       ys.data() + begin, std::min(n, begin + length) - begin,
                       lanes, tally);
        since_asked += tally->redone != redone ? 64 : 1;
        if (since_asked >= 1024) {
          since_asked = 0;
          if (monitor != nullptr && !monitor->keep_going(fraction)) {
            return false;
          }
        }
      }
    }
    // In units of a chain step (in lanes where there are lanes, which
    // makes it cheaper): a step of the model costs about 0.4 (0.6), one on
    // the walk about 1.4, one that changes binade off the walk about 6.5
    // (10) more, and the steps the join chains one each. Where the pool
    // cannot win that back, the next window runs on the chain (the same
    // bits either way), and a probe after it.
    const auto window_steps = static_cast<double>(rows * n);
    const double change_share = static_cast<double>(changes) / window_steps;
    const double walk_share = static_cast<double>(walked) / window_steps;
    const double chained_share =
        1 - static_cast<double>(tally->modelled_steps - modelled_before) /
                window_steps;
    const double model_cost = (lanes ? parallel_policy::fit_model_lane_step_cost
                                     : parallel_policy::fit_model_step_cost) *
                                  (1 - walk_share) +
                              parallel_policy::fit_walk_step_cost * walk_share +
                              (lanes ? parallel_policy::fit_lane_change_cost
                                     : parallel_policy::fit_change_cost) *
                                  change_share;
    // The join runs on the calling thread alone.
    const double pace = (model_seconds + joined.seconds(true)) / window_steps;
    pool_rows += rows;
    ++tally->pool_windows;
    const int used = kind;
    if (guessed) {
      guessing_pace = pace;
      guessing_kind = used;
    } else {
      model_estimate = model_cost / pool_.size() + chained_share;
      model_pace = pace;
      model_kind = used;
    }
    offsets = next_offsets;
    offset_rows += rows;
    kind = by_drift;
    for (std::size_t how = 1; how < scored_kinds; ++how) {
      if (misses[how] < misses[kind]) kind = static_cast<int>(how);
    }
    // A step run from a guess costs a chain step on the pool; a block that
    // missed, its steps on the join's. Only where the guesses miss less
    // than that do the runs from the guesses compete (the model takes near
    // misses in its stride), and not against the first window's model, which
    // guessed without the drift; the model is run with the same kind of
    // guess first, and the runs from the guesses tried; where both have run
    // with it, the times decide.
    const double share = 1.0 / static_cast<double>(pool_.size());
    const double missed_share =
        1 - static_cast<double>(hits[kind]) /
                static_cast<double>((rows - scored_from) * segments);
    const double guessing_estimate = share + missed_share;
    const bool may_guess = layout_.from_guesses && top != first_row &&
                           missed_share < share &&
                           guessing_estimate < std::min(model_estimate, 1.0);
    checking = may_guess && model_kind != kind;
    if (!may_guess || checking) {
      guessing = false;
    } else if (layout_.adaptive && guessing_kind == kind && model_pace > 0) {
      guessing = guessing_pace < model_pace;
    } else {
      guessing = true;
    }
    const double estimate = guessing ? guessing_estimate : model_estimate;
    // The first window guesses without the drift; it does not decide.
    // Unless the pool wins by far, the chain is timed once (the next few
    // rows run on it), and from then on the times decide: the estimate's
    // costs are this machine's, and emulators and other processors differ.
    if ((top != first_row ||
         estimate > parallel_policy::fit_first_window_decides_above) &&
        layout_.adaptive) {
      measure_chain =
          (chain_pace == 0 || (wall_only && pool_rows >= retry_rows)) &&
          estimate > layout_.time_chain_above;
      worth_it =
          measure_chain || parallel_policy::fit_pool_wins(pace, chain_pace);
      if (!worth_it && trying) {
        backoff = parallel_policy::fit_next_backoff(backoff, pace, chain_pace,
                                                    pool_.size());
      } else if (worth_it && !probe) {
        backoff = 1;
        trying = false;
      }
    }
    if (worth_it && !short_window) span = std::min(window, 2 * span);
    probe = false;
    drift = 0;
    drift_per_row = 0;
    drift_row = top + rows - 1;
    if (drift_known) {
      drift = last_drift;
      if (rows - 1 > mid) {
        drift_per_row = (last_drift - first_drift) /
                        extended(static_cast<double>(rows - 1 - mid));
      }
    }
  }
  return true;
}

}  // namespace

bool cross_sum_x87_products() { return x87_products_here; }

bool cross_sum_parallel(const point_sequence& points, const thread_pool& pool,
                        work_monitor* monitor, double* sum,
                        const cross_sum_layout& layout,
                        cross_sum_counts* counts) {
  if (points.empty()) return cross_sum_serial(points, monitor, sum);
  steady_clock_seconds steady;
  cross_sum_clock* const clock =
      layout.clock != nullptr ? layout.clock : &steady;
  const bool integer = !x87_products_here || layout.integer_products;
  model_windows model(integer, points, pool, layout, clock);
  const std::size_t n = points.size();
  cross_sum_counts tally;

  // The stretches' view of the table: its values (and their factors), the
  // prefix sums of x for the prediction, and the bounds of those of y.
  std::vector<double> x_before(n);
  double x_total = 0;
  for (std::size_t p = 0; p < n; ++p) {
    x_before[p] = x_total;
    x_total += points[p].x;
  }
  stretch_input input;
  input.points = &points;
  input.y = model.values().data();
  input.factors = integer ? model.value_factors().data() : nullptr;
  input.x_before = x_before.data();
  input.bounds = prefix_bounds_of(input.y, n);
  input.lanes = layout.lanes;
  input.task_steps = layout.task_steps;
  input.task_rows = layout.stretch_task_rows;

  // Each stretch as far as it verifies; the rows before the next one
  // that the prediction expects on the block model (or the chain, where
  // its windows choose it), at least a few after a stretch that was cut
  // at once, more after each such.
  double s = 0;
  std::size_t p = 0;
  std::size_t model_rows = layout.least_model_rows;
  while (p < n) {
    if (layout.stretches) {
      bool stopped = false;
      const std::size_t reached =
          run_stretch(input, pool, monitor, p, &s, &stopped, &tally);
      if (stopped) return false;
      if (reached > p) {
        p = reached;
        model_rows = layout.least_model_rows;
        continue;
      }
    }
    std::size_t end = layout.stretches ? std::min(n, p + model_rows) : n;
    // Rows the prediction would not take from here, with the sum's pace.
    if (layout.stretches) {
      while (end < n && !stretch_expected(input, p, s, end)) ++end;
    }
    // A few rows between stretches (where the sum changes binade) cost
    // less on the chain than a round of the pool.
    const bool few = layout.stretches &&
                     (end - p) * n <= parallel_policy::fit_least_round_steps;
    if (layout.model && !few) {
      if (!model.run(p, end, monitor, s, &tally)) return false;
    } else {
      // The stretches on their own (every other row on the chain), or a few
      // rows between them.
      for (std::size_t r = p; r < end; ++r) {
        if (monitor != nullptr &&
            !monitor->keep_going(static_cast<double>(r) /
                                 static_cast<double>(n))) {
          return false;
        }
        s = add_products(s, points[r].x, input.y, n,
                         layout.model && layout.lanes && lanes_available());
      }
    }
    p = end;
    model_rows = std::min(2 * model_rows, parallel_policy::fit_most_model_rows);
  }
  *sum = s;
  tally.chained_steps = n * n - tally.modelled_steps - tally.stretched_steps;
  if (counts != nullptr) *counts = tally;
  return true;
}
