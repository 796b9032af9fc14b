#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "operations/combine.h"
#include "operations/test_tables.h"
#include "table/func.h"

namespace {

std::string six_digits(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// The length of xs is also the expected point count; ys must be as long, and so must texts unless
// it is empty.
struct FitCase {
  const char* name;
  func table;
  std::vector<double> xs;
  std::vector<double> ys;
  std::vector<std::string> texts;  // empty: not checked
};

void expect_fit(const FitCase& c) {
  SCOPED_TRACE(c.name);
  std::string why;
  const func result = c.table.Approxy(&why);
  // An empty why rules out both a refusal and the accurate line, so the values below come from the
  // sums.
  EXPECT_EQ(why, "");
  EXPECT_EQ(result.a, c.table.a);
  EXPECT_EQ(result.b, c.table.b);
  EXPECT_EQ(result.h, c.table.h);
  // A failed ASSERT returns from this helper alone, before the loop can index past the points; the
  // caller goes on with its next case.
  ASSERT_EQ(result.count, static_cast<int>(c.xs.size()));
  ASSERT_EQ(result.points.size(), c.xs.size());
  for (std::size_t k = 0; k < c.xs.size(); ++k) {
    SCOPED_TRACE("point " + std::to_string(k));
    EXPECT_EQ(result.points[k].x, c.xs[k]);
    // Exact equality is intended: the order and rounding of the updates in Approxy are part of the
    // result, and a change there may show only in the last bits.
    EXPECT_EQ(result.points[k].y, c.ys[k]);
    if (!c.texts.empty()) {
      EXPECT_EQ(six_digits(result.points[k].y), c.texts[k]);
    }
  }
}

TEST(Approxy, FitsTheLeastSquaresLine) {
  const FitCase cases[] = {
      {"on a line", loaded({{0, 1}, {1, 3}, {2, 5}}), {0, 1, 2}, {1, 3, 5}, {}},
      {"a peak",
       loaded({{0, 0}, {1, 1}, {2, 0}}),
       {0, 1, 2},
       {0x1.5555555555555p-2, 0x1.5555555555555p-2, 0x1.5555555555555p-2},
       {}},
      {"flat", loaded({{1, 2}, {2, 2}, {3, 2}}), {1, 2, 3}, {2, 2, 2}, {}},
  };
  for (const FitCase& c : cases) expect_fit(c);
}

TEST(Approxy, MatchesTheExtendedComputationDigitForDigit) {
  // The expected bits hold for sums formed with a 64-bit significand; another width may round the
  // updates differently.
  if (std::numeric_limits<extended>::digits != 64) {
    GTEST_SKIP() << "needs a 64-bit long double significand";
  }
  const FitCase cases[] = {
      {"six points",
       loaded({{0, 2}, {1, 2.9}, {2, 4.2}, {3, 4.8}, {4, 6.1}, {5, 7.2}}),
       {0, 1, 2, 3, 4, 5},
       {0x1.f29729729729ap+0, 0x1.7daf0e241574ap+1, 0x1.010943c76faa3p+2,
        0x1.433b007cd49a1p+2, 0x1.856cbd32398a0p+2, 0x1.c79e79e79e79ep+2},
       {"1.94762", "2.9819", "4.01619", "5.05048", "6.08476", "7.11905"}},
      // Evaluated in double throughout, the last value would be written
      // 0.00666666.
      {"double arithmetic would show",
       loaded({{1000000, 9.38}, {1000001, 1.01}, {1000002, 1.48}}),
       {1000000, 1000001, 1000002},
       {0x1.fa06d3a17e000p+2, 0x1.fa740da7a6c00p+1, 0x1.b4e818a2c0000p-8},
       {"7.90667", "3.95667", "0.00666667"}},
      // With the cross sum taken as Sx * Sy, or evaluated in double, the
      // last value would be written -0.00666667: the rounded n*n updates
      // leave it at -0.00666666.
      {"the cross sum would show",
       loaded({{1000000, 10.63}, {1000001, 2.47}, {1000002, 1.13}}),
       {1000000, 1000001, 1000002},
       {0x1.2fc962fb80000p+3, 0x1.2f92c5f900000p+2, -0x1.b4e8140000000p-8},
       {"9.49333", "4.74333", "-0.00666666"}},
      // The line crosses zero at 2. Both the double evaluation and Sx * Sy
      // would give 0 there; the roundings above leave 2^-49.
      {"zero crossing",
       loaded({{0, 10.8}, {1, 2.4}, {2, 1.2}}),
       {0, 1, 2},
       {0x1.3333333333333p+3, 0x1.3333333333334p+2, 0x1p-49},
       {"9.6", "4.8", "1.77636e-15"}},
      // A product on the step 2/3, where the abscissa 4.66667 is not whole:
      // its square taken in double in the sums would give 4.02145e-05.
      {"an abscissa that is not whole",
       multiply_tables(loaded({{4.0, -23990.637843505458},
                               {4.5, 3.2983400607587531e-11},
                               {5.0, 3.0296446640599582e-08}}),
                       loaded({{4, 194057.5832937085},
                               {5, 538918.4883853609},
                               {6, 2.810629342912886}}),
                       nullptr),
       {4, 0x1.2aaaaaaaaaaabp+2},
       {-0x1.157e499195dap+32, 0x1.e8acp-14},
       {"-4.65557e+09", "0.000116508"}},
  };
  for (const FitCase& c : cases) expect_fit(c);
}

TEST(Approxy, SetsEveryPointOfTheRebuiltGrid) {
  if (std::numeric_limits<extended>::digits != 64) {
    GTEST_SKIP() << "needs a 64-bit long double significand";
  }
  // The source ordinates only shape the line and are not copied to the grid. In the second case
  // the line is 3 - 0.2 * x, so 10, 5.5 and 1 get about 1, 1.9 and 2.8.
  const FitCase cases[] = {
      // h = 2/3 rebuilds 2 points from 3.
      {"fewer points than the source",
       loaded({{0, 1}, {0.5, 2}, {1, 4}}),
       {0, 0x1.5555555555555p-1},
       {0x1.aaaaaaaaaaaabp-1, 0x1.6aaaaaaaaaaaap+1},
       {}},
      // h = -4.5 rebuilds 10, 5.5 and 1 from 2 points.
      {"more points than the source",
       loaded({{10, 1}, {0, 3}}),
       {10, 5.5, 1},
       {0x1.fffffffffffffp-1, 0x1.e666666666666p+0, 0x1.6666666666666p+1},
       {}},
  };
  for (const FitCase& c : cases) expect_fit(c);
}

TEST(Approxy, ZeroDenominatorGivesNan) {
  struct Case {
    const char* name;
    func table;
  };
  // Both quotients are 0 / 0. For the single point, 1 * 35 - 35 stands over 1 * 25 - 5 * 5; for
  // the equal abscissae, 2 * 8 - 16 over 2 * 8 - 4 * 4. The accurate fit refuses both sources, so
  // the nan stays and no warning is given.
  const Case cases[] = {
      {"one point", loaded({{5, 7}})},
      {"equal abscissae", loaded({{2, 1}, {2, 3}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    const func result = c.table.Approxy(&why);
    EXPECT_EQ(why, "");
    // Two points with equal abscissae also rebuild to one, since the range from a to b has no
    // length.
    ASSERT_EQ(result.count, 1);
    EXPECT_EQ(result.points[0].x, c.table.a);
    EXPECT_TRUE(std::isnan(result.points[0].y));
  }
}

// The line given is the one whose values were written: the textbook line
// as it is, and the accurate one where it replaced the textbook values
// (abscissae near 1e8, where the textbook slope is off in its third digit).
TEST(Approxy, GivesTheLineItWrote) {
  struct Case {
    const char* name;
    func table;
    const char* why;
  };
  point_sequence far;
  for (int k = 0; k < 6; ++k) far.push_back({1e8 + k, 6 + k + 0.1 * k});
  const Case cases[] = {
      {"textbook", loaded({{0, 1}, {1, 3}, {2, 5}}), ""},
      {"accurate", loaded(far),
       "textbook sums lost digits: accurate line written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    line_equation line;
    const func result = c.table.Approxy(&why, nullptr, &line);
    EXPECT_EQ(why, c.why);
    ASSERT_EQ(result.count, c.table.count);
    for (const point& p : result.points) {
      EXPECT_EQ(six_digits(line.slope * p.x + line.intercept), six_digits(p.y));
    }
  }
  line_equation line;
  loaded({{0, 1}, {1, 3}, {2, 5}}).Approxy(nullptr, nullptr, &line);
  EXPECT_EQ(line.slope, 2);
  EXPECT_EQ(line.intercept, 1);
}

TEST(Approxy, GivesNoTableForAnEmptySourceOrGrid) {
  func zero_step = loaded({{0, 1}, {1, 2}});
  // Set after loading, so the points and count remain valid and the failure comes from rebuilding
  // the grid, not from the check for an empty source.
  zero_step.h = 0;
  struct Case {
    const char* name;
    func table;
    const char* why;
  };
  const Case cases[] = {
      {"no points", func(), "no points"},
      {"zero step", zero_step, "empty result grid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    const func result = c.table.Approxy(&why);
    EXPECT_EQ(result.count, 0);
    EXPECT_TRUE(result.points.empty());
    EXPECT_EQ(why, c.why);
  }
}

}  // namespace
