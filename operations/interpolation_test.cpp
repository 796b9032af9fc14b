#include "operations/interpolation.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "operations/test_tables.h"
#include "table/func.h"
#include "tests/twin_checks.h"
#include "threads/parallel_policy.h"
#include "threads/parallel_runs.h"
#include "threads/thread_pool.h"

namespace {

using parallel_policy::forced_path;
using parallel_policy::path;

TEST(Inter, FollowsTheSegmentOfTheNextUnmatchedPoint) {
  struct Case {
    const char* name;
    func table;
    double step;
    std::vector<double> xs;
    std::vector<double> ys;
  };
  const Case cases[] = {
      {"half step",
       loaded({{0, 0}, {1, 10}, {2, 40}}),
       0.5,
       {0, 0.5, 1, 1.5, 2},
       {0, 5, 10, 25, 40}},
      {"the source's own step",
       loaded({{0, 0}, {1, 10}, {2, 40}, {3, 90}}),
       1,
       {0, 1, 2, 3},
       {0, 10, 40, 90}},
      {"one point", loaded({{4, 7}}), 0.5, {4}, {7}},
      // Only the first abscissa is hit, so the index stays at 1 and the line
      // through points 0 and 1 runs on, also at 3 where the source has 90.
      {"step 0.75 hits no later point",
       loaded({{0, 0}, {1, 10}, {2, 40}, {3, 90}}),
       0.75,
       {0, 0.75, 1.5, 2.25, 3},
       {0, 7.5, 15, 22.5, 30}},
      {"step 2 steps over a point",
       loaded({{0, 0}, {1, 10}, {2, 40}, {3, 90}, {4, 160}}),
       2,
       {0, 2, 4},
       {0, 20, 40}},
      {"past the last point",
       source({{0, 0}, {1, 10}, {2, 40}}, 0, 3),
       0.5,
       {0, 0.5, 1, 1.5, 2, 2.5, 3},
       {0, 5, 10, 25, 40, 55, 70}},
      {"before the first point",
       source({{1, 10}, {2, 40}, {3, 90}}, 0, 3),
       0.5,
       {0, 0.5, 1, 1.5, 2, 2.5, 3},
       {-20, -5, 10, 25, 40, 65, 90}},
      // A hit copies the source's value: recomputed on the line, whose
      // slope -1e18 - 0.5 rounds to -1e18, it would be 0 at 1.
      {"an exact hit copies the value",
       loaded({{0, 1e18}, {1, -0.5}}),
       0.5,
       {0, 0.5, 1},
       {1e18, 5e17, -0.5}},
      {"one point over a longer grid",
       source({{4, 7}}, 4, 6),
       1,
       {4, 5, 6},
       {7, 7, 7}},
      // The slope 1/3 is rounded to double before it is used: kept in
      // extended it would give 0x1.aaaaaaaaaaaabp-1 at 2.5.
      {"slope rounded to double",
       loaded({{0, 0}, {3, 1}}),
       0.5,
       {0, 0.5, 1, 1.5, 2, 2.5, 3},
       {0, 0x1.5555555555555p-3, 0x1.5555555555555p-2, 0.5,
        0x1.5555555555555p-1, 0x1.aaaaaaaaaaaaap-1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    const func result = c.table.Inter(c.step, &why);
    expect_points(result, c.xs, c.ys);
    EXPECT_EQ(result.a, c.table.a);
    EXPECT_EQ(result.b, c.table.b);
    EXPECT_EQ(result.h, c.step);
    EXPECT_EQ(why, "");
  }
}

TEST(Inter, EvaluatesInExtendedAndRoundsOnce) {
  if (std::numeric_limits<extended>::digits != 64) {
    GTEST_SKIP() << "needs a 64-bit long double significand";
  }
  // The line through (0, 3) and (1, -7) crosses zero at 0.3, which the grid
  // holds as 0x1.3333333333333p-2. In extended, -10 times it plus 3 is
  // exactly 2^-53; in double the product already rounds to -3 and the sum
  // is 0, which would be written "0".
  func table = loaded({{0, 3}, {1, -7}});
  const func result = table.Inter(0.3);
  expect_points(
      result,
      {0, 0x1.3333333333333p-2, 0x1.3333333333333p-1, 0x1.cccccccccccccp-1},
      {3, 0x1p-53, -3, -0x1.7ffffffffffffp+2});
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", result.points[1].y);
  EXPECT_STREQ(text, "1.11022e-16");
}

TEST(Inter, GivesNoTableForAnEmptySourceOrGrid) {
  struct Case {
    const char* name;
    func table;
    double step;
    const char* why;
  };
  const Case cases[] = {
      {"no points", func(), 0.5, "no points"},
      {"zero step", loaded({{0, 1}, {1, 2}}), 0, "empty result grid"},
      {"step against the range", loaded({{0, 1}, {1, 2}, {2, 3}}), -0.5,
       "empty result grid"},
      {"nan step", loaded({{0, 1}, {1, 2}}),
       std::numeric_limits<double>::quiet_NaN(), "empty result grid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    const func result = c.table.Inter(c.step, &why);
    EXPECT_EQ(result.count, 0);
    EXPECT_TRUE(result.points.empty());
    EXPECT_EQ(why, c.why);
  }
}

// Sources where the guessed starting indices hold and where they do not:
// steps that hit every source point, some or none, sources that are not
// ascending, repeat an abscissa or hold a nan.
TEST(Inter, OnThePoolAsTheSerialTwin) {
  std::mt19937_64 random(5);
  const double nan_value = std::numeric_limits<double>::quiet_NaN();
  func repeated = grid_table(random, 0, 1, 3000);
  for (std::size_t i = 100; i < 3000; i += 250) {
    repeated.points[i].x = repeated.points[i - 1].x;
  }
  func with_nan = grid_table(random, 0, 1, 3000);
  with_nan.points[1700].x = nan_value;
  func uneven = grid_table(random, 0, 1, 3000);
  for (std::size_t i = 1; i < 3000; i += 3) uneven.points[i].x += 0.25;
  struct inter_case {
    const char* name;
    func source;
    double step;
  };
  const inter_case cases[] = {
      {"every point hit", grid_table(random, 0, 1, 3000), 0.5},
      {"step of the source", grid_table(random, -40, 1, 3000), 1},
      {"points stepped over", grid_table(random, 0, 1, 3000), 0.75},
      {"every other point", grid_table(random, 0, 1, 3000), 2},
      {"no point after the first", grid_table(random, 0, 1, 3000), 0.3},
      {"descending", grid_table(random, 3000, -1, 3000), 0.5},
      {"a repeated abscissa", repeated, 0.5},
      {"a nan abscissa", with_nan, 0.5},
      {"uneven abscissae", uneven, 0.25},
      {"one point", loaded({{4, 7}}), 0.5},
  };
  const thread_pool pools[] = {thread_pool(2), thread_pool(7)};
  const std::size_t pieces[] = {1, 2, 37, 1000, 100000};
  const runs_since counted(stage_runs::interpolation);
  std::size_t meant = 0;  // Every run whose grid has points.
  for (const inter_case& c : cases) {
    std::string serial_why;
    func expected;
    {
      const forced_path forced(path::serial);
      expected = interpolate(c.source, c.step, &serial_why, pools[0], 1);
    }
    const forced_path forced(path::parallel);
    for (const thread_pool& pool : pools) {
      for (const std::size_t piece : pieces) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(pool.size()) +
                     " threads, piece " + std::to_string(piece));
        std::string why;
        EXPECT_TRUE(same_table(interpolate(c.source, c.step, &why, pool, piece),
                               expected));
        EXPECT_EQ(why, serial_why);
        if (expected.count > 0) ++meant;
      }
    }
  }
  EXPECT_EQ(meant,
            (std::size(cases) - 1) * std::size(pools) * std::size(pieces))
      << "only the descending source has no grid at a rising step";
  counted.expect(meant);
}

TEST(Inter, CtrlCStopsAnInterpolationPartway) {
  std::mt19937_64 random(5);
  struct {
    const char* name;
    func source;
    double step;
  } cases[] = {
      {"ascending", grid_table(random, 0, 1, 1000000), 0.5},
      // The guesses fail: the rest is done on the calling thread.
      {"descending", grid_table(random, 1000000, -1, 1000000), -0.5},
  };
  const thread_pool pools[] = {thread_pool(1), thread_pool(4)};
  const forced_path forced(path::parallel);
  for (const auto& c : cases) {
    for (const thread_pool& pool : pools) {
      for (const double stop_from : stop_points(pool)) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(pool.size()) +
                     " threads, stop from " + std::to_string(stop_from));
        stopping_monitor monitor(stop_from);
        std::string why;
        const func result =
            interpolate(c.source, c.step, &why, pool, stop_piece, &monitor);
        expect_stopped(result, why, monitor, stop_from);
      }
    }
  }
}

}  // namespace
