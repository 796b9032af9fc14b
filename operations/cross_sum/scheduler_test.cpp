#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "operations/cross_sum/cross_sum.h"
#include "tests/twin_checks.h"
#include "threads/parallel_policy.h"
#include "threads/parallel_runs.h"
#include "threads/thread_pool.h"

namespace {

// A clock the test drives: every reading is `tick` seconds after the one
// before, so that a window's time is the count of readings in it, and no
// run depends on the machine's speed or load.
class ticking_clock final : public cross_sum_clock {
 public:
  explicit ticking_clock(double tick) : tick_(tick) {}
  double seconds() override { return now_ += tick_; }

 private:
  double tick_;
  double now_ = 0;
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

// The choices made with the same clock are the same, and the sum is the
// chain's whatever they are; with a clock under which the chain's windows
// take no time (each reading apart by nothing), the chain always wins once
// timed, and every window after the first few runs on it.
TEST(FitScheduler, ChoosesByItsClockAloneAndKeepsTheChainsBits) {
  const point_sequence points = alternating(600);
  double serial = 0;
  ASSERT_TRUE(cross_sum_serial(points, nullptr, &serial));
  const thread_pool pool(2);
  cross_sum_layout layout;
  layout.block_length = 64;
  layout.task_steps = 64 * 4;
  layout.window_tasks = 2;
  layout.time_chain_above = 0;  // the chain timed once, whatever the policy
  layout.stretches = false;     // the model's windows and the chain's alone
  cross_sum_counts first;
  cross_sum_counts second;
  for (cross_sum_counts* counts : {&first, &second}) {
    ticking_clock clock(1e-3);
    layout.clock = &clock;
    double sum = 0;
    ASSERT_TRUE(
        cross_sum_parallel(points, pool, nullptr, &sum, layout, counts));
    EXPECT_TRUE(same_bits(sum, serial));
  }
  EXPECT_EQ(first.chain_windows, second.chain_windows);
  EXPECT_EQ(first.modelled_steps, second.modelled_steps);
  EXPECT_GT(first.chain_windows, 0u);

  ticking_clock frozen(0);
  layout.clock = &frozen;
  double sum = 0;
  cross_sum_counts counts;
  ASSERT_TRUE(cross_sum_parallel(points, pool, nullptr, &sum, layout, &counts));
  EXPECT_TRUE(same_bits(sum, serial));
}

// The timing rules, as the scheduler applies them.
TEST(FitScheduler, TimingRulesFavourTheFasterAndBackOffFromAFarLoss) {
  using namespace parallel_policy;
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

// A monitor that pauses the calling thread before each task it takes,
// so that the workers, however late they wake on a busy machine, take
// some of a round's tasks.
class pausing_monitor final : public work_monitor {
 public:
  bool keep_going(double) override {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    return true;
  }
};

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
