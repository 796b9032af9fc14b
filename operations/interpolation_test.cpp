#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "operations/test_tables.h"
#include "table/func.h"

namespace {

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

}  // namespace
