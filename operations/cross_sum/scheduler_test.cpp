#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "operations/cross_sum/cross_sum.h"
#include "tests/twin_checks.h"
#include "threads/parallel_policy.h"
#include "threads/parallel_runs.h"
#include "threads/pausing_monitor.h"
#include "threads/thread_pool.h"

namespace {

// A clock the test drives: every reading is `tick` seconds after the one
// before, so that a window's time is the count of readings in it, and no
// run depends on the machine's speed or load.
class ticking_clock final : public cross_sum_clock {
 public:
  explicit ticking_clock(double tick) : tick_(tick) {}
  double seconds() override { return now_ += tick_; }
  double thread_seconds() override { return thread_now_ += tick_; }

 private:
  double tick_;
  double now_ = 0;
  double thread_now_ = 0;
};

// The same, with a stop: from its `at`th reading on, the wall clock is
// `stall` seconds ahead, as after SIGSTOP and SIGCONT, while the thread's
// time goes on as before; or no thread time at all (`thread_known` false).
class stalling_clock final : public cross_sum_clock {
 public:
  stalling_clock(int at, double stall, bool thread_known)
      : at_(at), stall_(stall), thread_known_(thread_known) {}
  double seconds() override {
    if (++readings_ == at_) now_ += stall_;
    return now_ += 1e-3;
  }
  double thread_seconds() override {
    return thread_known_ ? thread_now_ += 1e-3 : -1;
  }

 private:
  int at_;
  double stall_;
  bool thread_known_;
  int readings_ = 0;
  double now_ = 0;
  double thread_now_ = 0;
};

// +-0.1 times ones: the sum is back near zero every step, the join chains
// almost every step, and the estimate sends windows to the chain.
point_sequence alternating(std::size_t n) {
  point_sequence points(n);
  for (std::size_t i = 0; i < n; ++i) {
    points[i] = {1 + static_cast<double>(i), i % 2 == 0 ? 0.1 : -0.1};
  }
  return points;
}

// Blocks of 64 columns in groups of 4 rows, two tasks a window on two
// threads: a 600-point fit has dozens of windows to choose for.
cross_sum_layout small_windows() {
  cross_sum_layout layout;
  layout.block_length = 64;
  layout.task_steps = 64 * 4;
  layout.window_tasks = 2;
  layout.time_chain_above = 0;  // the chain timed once, whatever the policy
  layout.stretches = false;     // the model's windows and the chain's alone
  return layout;
}

// The fit's sum in small windows under `clock`, which must give the
// chain's bits `serial`; what it chose.
cross_sum_counts timed_run(const point_sequence& points,
                           const thread_pool& pool, cross_sum_clock& clock,
                           double serial) {
  cross_sum_layout layout = small_windows();
  layout.clock = &clock;
  double sum = 0;
  cross_sum_counts counts;
  EXPECT_TRUE(cross_sum_parallel(points, pool, nullptr, &sum, layout, &counts));
  EXPECT_TRUE(same_bits(sum, serial));
  return counts;
}

// The choices made with the same clock are the same, and the sum is the
// chain's whatever they are; with a clock under which the chain's windows
// take no time (each reading apart by nothing), the chain always wins once
// timed, and every window after the first few runs on it.
TEST(FitScheduler, ChoosesByItsClockAloneAndKeepsTheChainsBits) {
  const point_sequence points = alternating(600);
  double serial = 0;
  ASSERT_TRUE(cross_sum_serial(points, nullptr, &serial));
  const thread_pool pool(2);
  ticking_clock one(1e-3);
  ticking_clock other(1e-3);
  const cross_sum_counts first = timed_run(points, pool, one, serial);
  const cross_sum_counts second = timed_run(points, pool, other, serial);
  EXPECT_EQ(first.chain_windows, second.chain_windows);
  EXPECT_EQ(first.modelled_steps, second.modelled_steps);
  EXPECT_GT(first.chain_windows, 0u);

  ticking_clock frozen(0);
  timed_run(points, pool, frozen, serial);
}

// A stop of a thousand seconds in any one timing: under this clock the
// chain wins (a window's time is its count of readings, and the pool's
// windows read more), and the stop would make whichever window it falls
// in look slow. With the thread's time the choices are those of the run without
// it, window for window; without, the pool that a stopped timing of the
// chain let in keeps the rows for at most the retry's share of the fit
// before the chain is timed again.
TEST(FitScheduler, AStopInOneTimingKeepsTheSlowerEngineForABoundedShare) {
  const point_sequence points = alternating(600);
  double serial = 0;
  ASSERT_TRUE(cross_sum_serial(points, nullptr, &serial));
  const thread_pool pool(2);
  const auto run = [&](stalling_clock clock) {
    return timed_run(points, pool, clock, serial);
  };
  const cross_sum_counts steady = run(stalling_clock(0, 0, true));
  ASSERT_LT(steady.modelled_steps * 10, points.size() * points.size());
  // The pool's windows of 4 rows up to the retry's 75, and the probes
  // that follow.
  const std::size_t bound =
      steady.pool_windows +
      parallel_policy::fit_retry_rows(points.size(), 4) / 4 + 4;
  std::size_t most_pool_windows = 0;
  for (int at = 1; at <= 80; ++at) {
    SCOPED_TRACE(at);
    const cross_sum_counts known = run(stalling_clock(at, 1000, true));
    EXPECT_EQ(known.chain_windows, steady.chain_windows);
    EXPECT_EQ(known.pool_windows, steady.pool_windows);
    EXPECT_EQ(known.modelled_steps, steady.modelled_steps);
    const cross_sum_counts wall = run(stalling_clock(at, 1000, false));
    EXPECT_LE(wall.pool_windows, bound);
    most_pool_windows = std::max(most_pool_windows, wall.pool_windows);
  }
  // Some stop did let the pool in on the wall clock alone.
  EXPECT_GT(most_pool_windows, steady.pool_windows + 8);
}

// The timing rules, as the scheduler applies them.
TEST(FitScheduler, TimingRulesFavourTheFasterAndBackOffFromAFarLoss) {
  using namespace parallel_policy;
  // A window's seconds: the thread's own where one thread ran it; the
  // wall clock's, waits for the pool included, otherwise or where the
  // thread's time is not known.
  const struct {
    const char* name;
    double wall, thread;
    bool one_thread;
    double seconds;
  } windows[] = {
      {"not known", 5e-3, -1, true, 5e-3},
      {"one thread, stopped", 1.003, 3e-3, true, 3e-3},
      {"one thread, the others' work", 3.1e-3, 3e-3, true, 3e-3},
      {"pool, waits for the last tasks", 4.5e-3, 3e-3, false, 4.5e-3},
      {"pool, stopped", 1.003, 3e-3, false, 1.003},
  };
  for (const auto& w : windows) {
    SCOPED_TRACE(w.name);
    EXPECT_EQ(fit_window_seconds(w.wall, w.thread, w.one_thread), w.seconds);
  }
  // A retry within an eighth of the fit's rows, at least a window.
  EXPECT_EQ(fit_retry_rows(30000, 896), 3750u);
  EXPECT_EQ(fit_retry_rows(1000, 896), 896u);
  EXPECT_TRUE(fit_pool_wins(1e-9, 0));  // the chain not yet timed
  EXPECT_TRUE(fit_pool_wins(1e-9, 2e-9));
  EXPECT_FALSE(fit_pool_wins(2e-9, 2e-9));
  // A close loss doubles the chain's windows up to 64; a far one on one
  // thread quadruples them up to 256, on several only doubles them.
  EXPECT_EQ(fit_next_backoff(1, 3e-9, 2e-9, 1), 2u);
  EXPECT_EQ(fit_next_backoff(64, 3e-9, 2e-9, 1), 64u);
  EXPECT_EQ(fit_next_backoff(1, 5e-9, 2e-9, 1), 4u);
  EXPECT_EQ(fit_next_backoff(128, 5e-9, 2e-9, 1), 256u);
  EXPECT_EQ(fit_next_backoff(64, 5e-9, 2e-9, 15), 64u);
}

// The twin: the parallel sum on a pool of several threads, chosen by the
// call itself (no threshold decides it), ran its rounds on more than one
// thread and gave the chain's bits, with the stretches and the model each
// on their own and together.
TEST(FitScheduler, ParallelPathRunsOnMoreThanOneThreadAsTheChainsTwin) {
  point_sequence points(900);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const double l = static_cast<double>(i);
    points[i] = {l + 1, std::cos(l) * 3 + 0.5};
  }
  double serial = 0;
  ASSERT_TRUE(cross_sum_serial(points, nullptr, &serial));
  const thread_pool pool(3);
  for (int engines = 0; engines < 3; ++engines) {
    cross_sum_layout layout;
    layout.block_length = 300;
    layout.task_steps = 600;
    layout.stretch_task_rows = 1;
    layout.least_model_rows = 1;
    layout.adaptive = false;
    layout.stretches = engines != 1;
    layout.model = engines != 0;
    // A round can still end before a worker wakes: a few runs, each the
    // chain's bits, and one of them on more than one thread.
    SCOPED_TRACE(engines);
    const runs_since rounds(stage_runs::fit);
    for (int run = 0; run < 5 && rounds.shared() == 0; ++run) {
      double sum = 0;
      pausing_monitor pausing;
      ASSERT_TRUE(cross_sum_parallel(points, pool, &pausing, &sum, layout));
      EXPECT_TRUE(same_bits(sum, serial));
    }
    ::testing::Test::RecordProperty("parallel_runs",
                                    std::to_string(rounds.runs()));
    ::testing::Test::RecordProperty("shared_runs",
                                    std::to_string(rounds.shared()));
    EXPECT_GT(rounds.runs(), 0u);
    EXPECT_GT(rounds.shared(), 0u);
  }
}

}  // namespace
