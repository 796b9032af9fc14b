#include "operations/cross_sum/lanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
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
// and a whole multiple; of up to 2^(bits + 11) units, half of them near
// that. With a full significand in x they miss by the rounding of y, and
// then the rounding to 64 bits moves them too.
std::vector<double> aimed(std::mt19937_64& random, double scaled_x,
                          std::size_t steps, int bits) {
  std::vector<double> y(steps);
  const double offsets[] = {0,      0.25, -0.25, 0.5,  -0.5, 0.625,
                            -0.625, 1,    -1,    1024, 3,    -7};
  for (double& v : y) {
    // Half of them of the largest sizes, whose doubles lie on the
    // coarsest grids.
    const int size =
        random() % 2 == 0
            ? bits - 1 - static_cast<int>(random() % 4)
            : static_cast<int>(random() % static_cast<unsigned>(bits));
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
    const std::size_t steps = large ? 8 + random() % 33 : 8 + random() % 300;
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
  // Many steps go through the lanes, and the aimed ones stop them often.
  EXPECT_GT(taken, 5000u);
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

// The chain's own step, formed in extended and rounded to double.
double chain_step(double sum, double x, double y) {
  return static_cast<double>(extended(sum) + extended(x) * extended(y));
}

double random_significand(std::mt19937_64& random) {
  return 1 + std::ldexp(static_cast<double>(random() >> 12), -52);
}

// A start and the factors of a chunk of steps, made to find where a guess
// in one rounding and the chain's two part ways, or the rule errs.
struct chunk {
  double x;
  double start;
  std::vector<double> y;
};

using chunk_maker = std::function<chunk(std::mt19937_64&)>;

std::vector<std::pair<const char*, chunk_maker>> chunk_families() {
  const auto sized = [](std::mt19937_64& r, int low, int high) {
    return std::ldexp(
        random_significand(r),
        low + static_cast<int>(r() % static_cast<unsigned>(high - low + 1)));
  };
  return {
      {"random decimals",
       [=](std::mt19937_64& r) {
         chunk c{sized(r, -3, 12), sized(r, -5, 20), {}};
         for (int k = 0; k < 64; ++k) {
           c.y.push_back((r() % 2 == 0 ? 1 : -1) * sized(r, -8, 8));
         }
         return c;
       }},
      // Each product undoes most of the sum: what is left keeps the
      // product's bits past 53, where the rounding to 64 bits shows.
      {"cancelling products",
       [=](std::mt19937_64& r) {
         chunk c{sized(r, 0, 10), sized(r, 0, 10), {}};
         double s = c.start;
         for (int k = 0; k < 64; ++k) {
           const double y =
               -s / c.x *
               (1 +
                std::ldexp(static_cast<double>(static_cast<int>(r() % 9) - 4),
                           -30));
           c.y.push_back(y);
           s = chain_step(s, c.x, y);
         }
         return c;
       }},
      // Exact products whose sums fall halfway between two doubles, at a
      // quarter below a power of two, or just off those.
      {"halfway sums",
       [=](std::mt19937_64& r) {
         const double x = std::ldexp(1.0, static_cast<int>(r() % 7) - 3);
         chunk c{x, std::ldexp(static_cast<double>(r() >> 11 | 1), -20), {}};
         for (int k = 0; k < 64; ++k) {
           const double offsets[] = {0.5, 1.5, -0.5, 0.25, 1, 3, 0.5 + 0x1p-40};
           c.y.push_back(std::ldexp(offsets[r() % 7], -20) / x);
         }
         return c;
       }},
      // Products of a full significand within an ulp or two of a power of
      // two, which they may round to from below, added to a sum that
      // cancels it: the product's rounding to 64 bits decides.
      {"products next to powers of two",
       [=](std::mt19937_64& r) {
         const double x = random_significand(r);
         const int j = static_cast<int>(r() % 20) - 10;
         chunk c{x, -std::ldexp(1.0, j) + std::ldexp(1.0, j - 40), {}};
         double s = c.start;
         for (int k = 0; k < 64; ++k) {
           double y = std::ldexp(1.0, j) / x;
           for (int step = static_cast<int>(r() % 5); step > 0; --step) {
             y = std::nextafter(y, r() % 2 == 0 ? 0.0 : 4.0);
           }
           c.y.push_back(y);
           s = chain_step(s, x, y);
           // Back next to minus that power for the next step.
           c.y.push_back(-(s + std::ldexp(1.0, j)) / x);
           s = chain_step(s, x, c.y.back());
         }
         return c;
       }},
      // Products at and just below powers of two, sums next to them.
      {"powers of two",
       [=](std::mt19937_64& r) {
         const int k = static_cast<int>(r() % 20) - 10;
         chunk c{std::ldexp(1.0, k),
                 std::ldexp(1.0, 20) - std::ldexp(1.0, -30),
                 {}};
         for (int j = 0; j < 64; ++j) {
           const double bits[] = {1, 1 - 0x1p-53, 1 + 0x1p-52, 0.75, -1};
           c.y.push_back(
               std::ldexp(bits[r() % 5], -k - 20 + static_cast<int>(r() % 3)));
         }
         return c;
       }},
      // Zeros, and sums and factors at the edges of the moderate range.
      {"zeros and extremes",
       [=](std::mt19937_64& r) {
         const double starts[] = {0, 0x1p-1000, -0x1p-961, 0x1p1019, 1.5};
         const double xs[] = {0, 1, 0x1p-401, 0x1p399, -3};
         chunk c{xs[r() % 5], starts[r() % 5], {}};
         for (int k = 0; k < 64; ++k) {
           const double ys[] = {0, -0.0, 0x1p-400, 0x1p399, 2.5, 0x1p-1074};
           c.y.push_back(ys[r() % 6]);
         }
         return c;
       }},
  };
}

TEST(LaneChainSteps, VouchOnlyForTheChainsOwnSums) {
  std::mt19937_64 random(11);
  for (const auto& [name, make] : chunk_families()) {
    std::size_t vouched = 0;
    std::size_t steps = 0;
    for (int round = 0; round < 2000; ++round) {
      const chunk c = make(random);
      // The rule, on the chain's sum, on the guess of one rounding (which
      // under cancellation misses the product's rounding to 64 bits) and
      // on the sum's neighbours.
      double s = c.start;
      for (const double y : c.y) {
        const double t = chain_step(s, c.x, y);
        const double guess = std::fma(c.x, y, s);
        // Dekker's exact error: some C libraries' fma (MinGW's) is not
        // exact, and the rule needs ep to be.
        const double ep = soft_extended_detail::product_error(c.x, y, c.x * y);
        if (chain_step_vouched(c.x, y, s, t, ep)) ++vouched;
        // And the sums that the product rounded to 64 bits in its binade's
        // unit, or in the unit of the binade below, would give.
        const double p = c.x * y;
        const auto product_in = [&](double unit) {
          const double shift = 0x1.8p52 * unit;
          return (s + p) + ((ep + shift) - shift);
        };
        const double unit = p == 0 ? 0 : std::ldexp(1.0, std::ilogb(p) - 63);
        for (const double candidate :
             {guess, std::nextafter(t, -INFINITY), std::nextafter(t, INFINITY),
              product_in(unit), product_in(unit / 2)}) {
          if (chain_step_vouched(c.x, y, s, candidate, ep)) {
            ASSERT_EQ(candidate, t)
                << name << ": " << s << " + " << c.x << " * " << y;
          }
        }
        ++steps;
        s = t;
      }
      // The lanes, chunk after chunk, each step they do not vouch for on
      // the chain.
      if (!lanes_available()) continue;
      double sums[lane_chain_most + 1];
      double sum = c.start;
      for (std::size_t i = 0; i < c.y.size();) {
        const std::size_t count = std::min<std::size_t>(
            1 + random() % lane_chain_most, c.y.size() - i);
        sums[0] = sum;
        const std::size_t taken =
            lane_chain_steps(c.x, c.y.data() + i, count, sums);
        ASSERT_LE(taken, count);
        for (std::size_t k = 0; k < taken; ++k) {
          sum = chain_step(sum, c.x, c.y[i + k]);
          ASSERT_EQ(sums[k + 1], sum) << name << ", step " << i + k;
        }
        i += taken;
        if (i < c.y.size()) {
          sum = chain_step(sum, c.x, c.y[i]);
          ++i;
        }
      }
    }
    // Every family has steps the rule vouches for.
    EXPECT_GT(vouched, steps / 20) << name;
  }
}

TEST(LaneWalkSteps, NoteTheRoomsThatTheIntegerModelKeeps) {
  if (!lane_walk_available()) GTEST_SKIP() << "no lanes on this processor";
  // A sum m * 2^-52 in binade 0 kept by four steps that add nothing; the
  // rooms are in units of 2^(top-52), floored. A positive sum keeps
  // m - 2^52 - 2 units toward zero and 2^53 - 2 - m away; a negative one
  // 2^53 - 3 - m away and m - 2^52 - 2 toward zero (the integer model's
  // bounds on t, which is m - 1 or m).
  const std::int64_t bottom = std::int64_t{1} << 52;
  const std::int64_t ms[] = {bottom,         bottom + 1,     bottom + 2,
                             bottom + 3,     3 * bottom / 2, 2 * bottom - 3,
                             2 * bottom - 2, 2 * bottom - 1};
  for (const std::int64_t m : ms) {
    for (const int sign : {1, -1}) {
      for (const int top : {-1, 0, 1, 5, 60}) {
        const std::int64_t low = sign > 0 ? m - bottom - 2 : 2 * bottom - 3 - m;
        const std::int64_t high =
            sign > 0 ? 2 * bottom - 2 - m : m - bottom - 2;
        const bool inside = top >= 0 && low >= 0 && high >= 0;
        double sums[5] = {sign * std::ldexp(static_cast<double>(m), -52)};
        const double y[4] = {0, 0, 0, 0};
        lane_walk walk{0x1p60, 0x1p60, 0};
        const std::size_t taken =
            lane_walk_steps(1, y, 4, sums, top, true, &walk);
        ASSERT_EQ(taken, inside ? 4u : 0u) << m << " " << sign << " " << top;
        if (!inside) continue;
        EXPECT_EQ(walk.low_room, static_cast<double>(low >> top));
        EXPECT_EQ(walk.high_room, static_cast<double>(high >> top));
        EXPECT_EQ(walk.quiet, 4u);
      }
    }
  }
  // Steps that change binade and sign reset the count of quiet steps; an
  // exact tie in binade top stops the walk where asked.
  double sums[9] = {1.5};
  const double y[8] = {0, 1.25, 0, -5.5, 0, 0, 0, 0};
  lane_walk walk{0x1p60, 0x1p60, 0};
  EXPECT_EQ(lane_walk_steps(1, y, 8, sums, 2, true, &walk), 8u);
  EXPECT_EQ(walk.quiet, 4u);
  EXPECT_EQ(sums[8], -2.75);
  // 1 + 3 * 2^-53 lies halfway between 1 + 2^-52 and 1 + 2^-51.
  const double tie[4] = {3 * 0x1p-53, 0, 0, 0};
  double from_one[5] = {1};
  walk = {0x1p60, 0x1p60, 0};
  EXPECT_EQ(lane_walk_steps(1, tie, 4, from_one, 0, true, &walk), 0u);
  walk = {0x1p60, 0x1p60, 0};
  EXPECT_EQ(lane_walk_steps(1, tie, 4, from_one, 0, false, &walk), 4u);
  EXPECT_EQ(from_one[1], 1 + 0x1p-51);
}

}  // namespace
