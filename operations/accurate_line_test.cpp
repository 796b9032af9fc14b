/*
 * Checks when the accurately fitted line takes the place of the textbook sums, and what it then
 * writes. Some tests go through func::Approxy, where the text left in why tells which path gave
 * the values; others call the fit, the comparison and the digit unit directly. The boundary tests
 * move one value of a known line and look at both the return value and the grid.
 */
#include "operations/accurate_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "operations/test_tables.h"
#include "table/func.h"
#include "table/number_format.h"

namespace {

// Must match word for word the text Approxy stores when it writes the accurate line.
constexpr const char* warning =
    "textbook sums lost digits: accurate line written";

// The values of the tables below, as exact_line.py beside this file has them.
double smooth(int k) { return 5 + k / 4.0 + k * k / 1024.0; }
// A slope of 1/4 with a repeatable disturbance from -2 to just under 2. At k = 0 the remainder is
// 12345, so the value is 5 + 12345 / 16384 - 2, about 3.7535. With k up to 99 the product stays
// within an int.
double noisy(int k) {
  return 5 + k / 4.0 + ((k * 40503 + 12345) % 65536) / 16384.0 - 2;
}
// Holds six values, so k must stay in 0 .. 5 and n can be at most 6.
double six(int k) {
  constexpr double values[] = {5.95255140645968,   7.0193815260053025,
                               7.964991961779728,  9.049562041592312,
                               10.109659710921035, 11.129203311279648};
  return values[k];
}

// The points (x0 + k, values(k)) for k = 0 .. n-1, as the product of such a
// table with a table of ones.
func table_from(double x0, int n, double (*values)(int)) {
  point_sequence points(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k)
    points[static_cast<std::size_t>(k)] = {x0 + k, values(k)};
  return loaded(std::move(points));
}

struct checked_text {
  int index;
  const char* text;
};

TEST(AccurateLine, IsWrittenWhereTheSumsLoseTheLine) {
  struct Case {
    const char* name;
    double x0;
    int n;
    double (*values)(int);
    std::vector<checked_text> texts;
  };
  // The texts are the exact least-squares line rounded to six digits, from
  // exact_line.py cases; the textbook sums agree with them in at most four
  // digits here.
  const Case cases[] = {
      {"1e7, 100 points",
       1e7,
       100,
       noisy,
       {{0, "5.01685"},
        {1, "5.26656"},
        {50, "17.5026"},
        {98, "29.489"},
        {99, "29.7387"}}},
      {"1e8, 6 points",
       1e8,
       6,
       six,
       {{0, "5.94908"},
        {1, "6.98447"},
        {2, "8.01986"},
        {3, "9.05525"},
        {4, "10.0906"},
        {5, "11.126"}}},
      {"1e8, 100 points",
       1e8,
       100,
       smooth,
       {{0, "3.4209"},
        {1, "3.76758"},
        {50, "20.7549"},
        {98, "37.3955"},
        {99, "37.7422"}}},
      {"1e9, 6 points",
       1e9,
       6,
       six,
       {{0, "5.94908"},
        {1, "6.98447"},
        {2, "8.01986"},
        {3, "9.05525"},
        {4, "10.0906"},
        {5, "11.126"}}},
      {"2e9, 6 points",
       2e9,
       6,
       six,
       {{0, "5.94908"},
        {1, "6.98447"},
        {2, "8.01986"},
        {3, "9.05525"},
        {4, "10.0906"},
        {5, "11.126"}}},
      {"2e9, 100 points",
       2e9,
       100,
       noisy,
       {{0, "5.01685"},
        {1, "5.26656"},
        {50, "17.5026"},
        {98, "29.489"},
        {99, "29.7387"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const func source = table_from(c.x0, c.n, c.values);
    std::string why;
    const func result = source.Approxy(&why);
    // Approxy leaves why empty when the values of the sums stand, so this text shows which path
    // wrote the digits checked below.
    EXPECT_EQ(why, warning);
    ASSERT_EQ(result.count, c.n);
    for (int k = 0; k < c.n; ++k)
      EXPECT_EQ(result.points[static_cast<std::size_t>(k)].x, c.x0 + k);
    for (const checked_text& t : c.texts) {
      SCOPED_TRACE("point " + std::to_string(t.index));
      EXPECT_EQ(
          format_number(result.points[static_cast<std::size_t>(t.index)].y),
          t.text);
    }
  }
}

TEST(AccurateLine, LeavesTheLineOfOrdinaryDataAsTheSumsGiveIt) {
  // The standard fixes this engine's sequence but not the method of the distributions, so the
  // tables may differ between standard libraries. The checks below rely on no particular random
  // value.
  std::mt19937_64 random(10);
  std::uniform_real_distribution<double> uniform(-100, 100);
  std::normal_distribution<double> noise(0, 50);
  point_sequence random_smooth;
  point_sequence random_noisy;
  point_sequence large_values;
  for (int k = 0; k < 400; ++k) {
    random_smooth.push_back({k - 200.0, 3 + 0.5 * k + 0.001 * k * k});
    random_noisy.push_back({1000.0 + k, uniform(random) + 7 * k});
    large_values.push_back({1e6 + k, 1e8 + 100 * k + noise(random)});
  }
  struct Case {
    const char* name;
    func table;
  };
  const Case cases[] = {
      {"the README's product",
       loaded({{2, 24}, {3, 38.5}, {4, 54}, {5, 67.5}, {6, 76}})},
      {"random smooth", loaded(random_smooth)},
      {"random noisy", loaded(random_noisy)},
      {"x from 1e6, y about 1e8", loaded(large_values)},
      {"x from 1e6, 6 points", table_from(1e6, 6, six)},
      {"x from 7e6, 100 points", table_from(7e6, 100, noisy)},
      {"x from 2e7, 6 points", table_from(2e7, 6, six)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    func result = c.table.Approxy(&why);
    // No warning: the values are those of the sums, untouched.
    EXPECT_EQ(why, "");
    ASSERT_EQ(result.count, c.table.count);
    // False here means the values lie within one unit of the accurate line. Had Approxy already
    // replaced them, this call would return false as well, so the empty why above is needed too.
    EXPECT_FALSE(write_accurate_line_if_off(c.table.points, &result.points));
  }
  std::string why;
  // Relies on the README table staying first in cases. Its means are 4 and 52 and its slope is 133
  // / 10 = 13.3, so the line starts at 52 - 2 * 13.3 = 25.4.
  const func readme = cases[0].table.Approxy(&why);
  const char* const texts[] = {"25.4", "38.7", "52", "65.3", "78.6"};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(format_number(readme.points[static_cast<std::size_t>(k)].y),
              texts[k]);
  }
}

TEST(AccurateLine, ReplacesValuesOffByMoreThanOneUnitInTheSixthDigit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    point_sequence source;
    int index;      // the grid point given `offset`
    double offset;  // added to the line's value there
    bool replaced;
  };
  // The lines below have values exact in double, and units of 1 (largest
  // value 300000 or 999999) or 10 (largest value 1000000).
  const point_sequence line = {{0, 100000}, {1, 200000}, {2, 300000}};
  // The unit follows the line's largest magnitude on the grid, not its value at the point checked.
  // The line is 0 at index 0, yet an offset of 1 passes there, because 999999 sets the unit to
  // 10^(5 - 5) = 1.
  const point_sequence below_1e6 = {{0, 0}, {1, 999999}};
  const point_sequence at_1e6 = {{0, 0}, {1, 1000000}};
  const Case cases[] = {
      {"one unit above", line, 2, 1, false},
      {"one unit below", line, 0, -1, false},
      {"past one unit", line, 2, 1 + 0x1p-30, true},
      {"past one unit below", line, 1, -1 - 0x1p-30, true},
      {"nan", line, 1, nan, true},
      {"inf", line, 0, inf, true},
      {"unit 1 below 1e6", below_1e6, 0, 1, false},
      {"past unit 1 below 1e6", below_1e6, 0, 1.5, true},
      {"unit 10 at 1e6", at_1e6, 0, 10, false},
      {"past unit 10 at 1e6", at_1e6, 1, 10.5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The source points lie on their own line, so a replaced grid must equal the source again.
    point_sequence exact = c.source;
    point_sequence grid = c.source;
    // The small excess must survive this addition: doubles near 300000 are 2^-34 apart, so 1 +
    // 2^-30 is added without loss.
    grid[static_cast<std::size_t>(c.index)].y += c.offset;
    const point_sequence before = grid;
    EXPECT_EQ(write_accurate_line_if_off(c.source, &grid), c.replaced);
    const point_sequence& want = c.replaced ? exact : before;
    for (std::size_t k = 0; k < grid.size(); ++k) {
      SCOPED_TRACE("point " + std::to_string(k));
      EXPECT_EQ(grid[k].x, want[k].x);
      if (std::isnan(want[k].y)) {
        EXPECT_TRUE(std::isnan(grid[k].y));
      } else {
        EXPECT_EQ(grid[k].y, want[k].y);
      }
    }
  }
}

TEST(AccurateLine, FitsExactlyFarFromZero) {
  // The line 2x - 3999999999 at three points: means and slope are exact,
  // and so are its values at and between the points.
  least_squares_line line;
  // By hand: dx is -1, 0, 1 and dy is -2, 0, 2, so sxx = 2, sxy = 4 and the slope is 2. At 2e9 +
  // 0.5 the value is 3 - 2 * 0.5 = 2.
  ASSERT_TRUE(
      fit_least_squares_line({{2e9, 1}, {2e9 + 1, 3}, {2e9 + 2, 5}}, &line));
  EXPECT_EQ(line.x_mean, extended(2e9 + 1));
  EXPECT_EQ(line.y_mean, 3);
  EXPECT_EQ(line.slope, 2);
  EXPECT_EQ(line_value(line, 2e9 + 0.5), 2);
  // Summed as they come, 1e20 + 1 drops the 1 and the mean would be 0.25.
  ASSERT_TRUE(
      fit_least_squares_line({{0, 1e20}, {1, 1}, {2, -1e20}, {3, 1}}, &line));
  // The error term keeps the 1 lost beside 1e20. Once -1e20 has cancelled, sum and error both end
  // at 1, so the mean is 2 / 4.
  EXPECT_EQ(line.y_mean, 0.5);
}

TEST(AccurateLine, LeavesUndeterminedAndNonFiniteLinesAlone) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Their sum does not fit 64 bits: rounded, its mean is not the abscissa.
  point_sequence many_equal(3001);
  // With a rounded mean every dx would be tiny but not 0, and sxx > 0 would let a meaningless
  // slope through. The fit has to refuse earlier, by comparing the abscissae themselves.
  for (std::size_t k = 0; k < many_equal.size(); ++k) {
    many_equal[k] = {123456.789, static_cast<double>(k % 7)};
  }
  struct Case {
    const char* name;
    point_sequence source;
    std::vector<double> grid;
  };
  // The first three sources make the fit itself refuse. A nan or infinite y spoils y_mean, so the
  // line is not finite at the first grid point. In the last case the slope is 2e308 and the value
  // at 2 is 3e308, infinite in double.
  const Case cases[] = {
      {"one point", {{5, 7}}, {5}},
      {"equal abscissae", {{2, 1}, {2, 3}}, {2}},
      {"3001 equal abscissae", many_equal, {123456.789}},
      {"a value not a number", {{0, 1}, {1, nan}, {2, 3}}, {0, 1, 2}},
      {"an infinite value", {{0, 1}, {1, inf}, {2, 3}}, {0, 1, 2}},
      {"a line beyond the double range", {{0, -1e308}, {1, 1e308}}, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    point_sequence grid;
    // A nan y counts as off against any line, so a false return cannot mean that the values were
    // close enough.
    for (double x : c.grid) grid.push_back({x, nan});
    EXPECT_FALSE(write_accurate_line_if_off(c.source, &grid));
    for (const point& p : grid) EXPECT_TRUE(std::isnan(p.y));
  }
}

TEST(AccurateLine, IsWrittenWhereTheSumsOverflow) {
  // x*y summed passes the double range, so the sums give nan; the line
  // itself is the constant 1e308.
  const func source = loaded({{0, 1e308}, {1, 1e308}, {2, 1e308}});
  std::string why;
  // The nan values count as off. The fit sums the ordinates in extended, whose wider exponent
  // range holds 3e308, so the mean is 1e308 and the slope 0.
  const func result = source.Approxy(&why);
  EXPECT_EQ(why, warning);
  ASSERT_EQ(result.count, 3);
  for (const point& p : result.points) EXPECT_EQ(p.y, 1e308);
}

TEST(AccurateLine, MeasuresTheSixthDigitOfTheLargestValue) {
  struct Case {
    double magnitude;
    extended unit;
  };
  // The unit steps up at the power of ten itself: 999999.99 has exponent 5 and unit 10^0, 1e6 has
  // exponent 6 and unit 10^1. A magnitude of 0 returns before log10 is taken.
  const Case cases[] = {
      {0, 0},        {123456.7, 1},    {999999.99, 1}, {1e6, 10},
      {1e15, 1e10L}, {9.99e15, 1e10L}, {1e16, 1e11L},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.magnitude);
    EXPECT_EQ(sixth_digit_unit(c.magnitude), c.unit);
  }
}

}  // namespace
