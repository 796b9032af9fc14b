#include "operations/cross_sum_lanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "numeric/extended.h"

namespace {

// The sum in binade [1, 2) of either sign is m * 2^-52; its steps add
// x * y, x = scaled_x * 2^-63, each formed in extended and rounded to
// double: the chain that the lanes must follow bit for bit.
std::int64_t chain(std::int64_t m, double scaled_x, const double* y,
                   std::size_t from, std::size_t to) {
  double sum = std::ldexp(static_cast<double>(m), -52);
  const extended x = extended(std::ldexp(scaled_x, -63));
  for (std::size_t l = from; l < to; ++l) {
    sum = static_cast<double>(extended(sum) + x * extended(y[l]));
  }
  return static_cast<std::int64_t>(std::ldexp(sum, 52));
}

// Products aimed at the boundaries where a step's roundings decide: an
// exact tie (2048 j + 1024 units of 2^-63), a little either side of it,
// and a whole multiple; of up to 2^(bits + 11) units. With a full
// significand in x they miss by the rounding of y, and then the rounding
// to 64 bits moves them too.
std::vector<double> aimed(std::mt19937_64& random, double scaled_x,
                          std::size_t steps, int bits) {
  std::vector<double> y(steps);
  const double offsets[] = {0,      0.25, -0.25, 0.5,  -0.5, 0.625,
                            -0.625, 1,    -1,    1024, 3,    -7};
  for (double& v : y) {
    const int size = static_cast<int>(random() % static_cast<unsigned>(bits));
    const double j =
        std::floor(std::ldexp(static_cast<double>(random() >> 11), size - 53));
    const double units = j * 2048 + 1024 + offsets[random() % 12];
    v = (random() % 2 == 0 ? units : -units) / scaled_x;
  }
  return y;
}

TEST(LaneFreeSteps, FollowTheChainAndStopAtEveryStepTheyCannotDecide) {
  if (!lanes_available()) GTEST_SKIP() << "no lanes on this processor";
  std::mt19937_64 random(7);
  std::size_t taken = 0;
  std::size_t stops = 0;
  for (int round = 0; round < 400; ++round) {
    // x a power of two makes the products exact in a double, so that the
    // aimed ties are real ties; otherwise a full significand.
    const double scale = std::ldexp(1.0, static_cast<int>(random() % 9));
    const double scaled_x =
        round % 2 == 0
            ? scale
            : scale *
                  (1 + std::ldexp(static_cast<double>(random() >> 12), -52));
    // Mostly many small products; one round in four a few large ones,
    // up to 2^55 units, as many as the binade has room for.
    const bool large = round % 4 == 1;
    const std::size_t steps = large ? 8 + random() % 9 : 8 + random() % 300;
    const std::vector<double> ys =
        round % 3 == 0 ? std::vector<double>(steps, 1024 / scaled_x)
                       : aimed(random, scaled_x, steps, large ? 44 : 28);
    const std::int64_t start =
        (random() % 2 == 0 ? 1 : -1) *
        ((std::int64_t{3} << 51) + static_cast<std::int64_t>(random() % 1000));
    // The lanes' condition: no step can leave the binade.
    double reach = 0;
    for (double v : ys) reach += std::fabs(v * scaled_x) / 2048 + 2;
    if (reach >= 0x1p50) continue;
    std::int64_t m = start;
    for (std::size_t i = 0; i < steps;) {
      const std::size_t from = i;
      const std::int64_t before = m;
      i = lane_free_steps(scaled_x, ys.data(), i, steps, &m);
      ASSERT_EQ(m, chain(before, scaled_x, ys.data(), from, i))
          << "round " << round << ", steps " << from << " to " << i;
      taken += i - from;
      if (i == steps) break;
      // The step not taken: a tail shorter than a group, or undecided.
      ++stops;
      m = chain(m, scaled_x, ys.data(), i, i + 1);
      ++i;
    }
  }
  // Most steps go through the lanes, and the aimed ones stop them often.
  EXPECT_GT(taken, 10000u);
  EXPECT_GT(stops, 1000u);
}

TEST(LaneFreeSteps, NeverTakeAnExactTie) {
  if (!lanes_available()) GTEST_SKIP() << "no lanes on this processor";
  // 64 steps of 1 unit each, one of which is a tie: 1024 units of 2^-63
  // added to m * 2^-52 is exactly half a unit of the sum.
  for (std::size_t tie = 0; tie < 64; ++tie) {
    std::vector<double> y(64, 0x1p-62);
    y[tie] = 0x1p-53;
    std::int64_t m = std::int64_t{3} << 51;
    const std::size_t stopped = lane_free_steps(0x1p63, y.data(), 0, 64, &m);
    EXPECT_LE(stopped, tie);
    EXPECT_EQ(m, chain(std::int64_t{3} << 51, 0x1p63, y.data(), 0, stopped));
  }
}

}  // namespace
