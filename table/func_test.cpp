/*
 * Checks how func builds a table from bounds a and b and a step h: the count is (b - a) / h
 * truncated, plus one, and point i lies at a + i*h with y at 0. The tests share expect_grid, which
 * recomputes the abscissae independently of the constructor. Separate tests cover the count, the
 * rounding of abscissae, inputs that must give an empty table, and equality of the serial and
 * parallel builds made with a thread pool.
 */
#include "table/func.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "tests/twin_checks.h"
#include "threads/parallel_policy.h"
#include "threads/parallel_runs.h"
#include "threads/thread_pool.h"

namespace {

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double inf_value = std::numeric_limits<double>::infinity();
constexpr bool has_64_bit_significand =
    std::numeric_limits<extended>::digits == 64;

// Checks the stored bounds and every abscissa against a + i*h formed in
// extended precision and rounded once; every value is 0.
void expect_grid(const func& grid, double a, double b, double h, int count) {
  EXPECT_TRUE(same_bits(grid.a, a));
  EXPECT_TRUE(same_bits(grid.b, b));
  EXPECT_TRUE(same_bits(grid.h, h));
  // The sizes are asserted because the loop indexes points up to count - 1.
  ASSERT_EQ(grid.count, count);
  ASSERT_EQ(grid.points.size(), static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const point& p = grid.points[static_cast<std::size_t>(i)];
    // Both factors are widened before the multiplication; widening a finished double product would
    // keep a rounding already made and compare against the wrong bits.
    const double x =
        static_cast<double>(extended(a) + extended(i) * extended(h));
    EXPECT_TRUE(same_bits(p.x, x)) << "i = " << i << ": " << p.x;
    EXPECT_EQ(p.y, 0) << "i = " << i;
  }
}

TEST(GridConstructor, CountsTheTruncatedQuotientPlusOne) {
  struct grid_case {
    const char* name;
    double a, b, h;
    int count;
    double last_x;
  };
  // For 0 to 5 by 2 the quotient 2.5 truncates to 2, so there are 3 points and the last is 4, not
  // b. For 5 to 3 by 4 it is -0.5, which truncates to 0 and leaves the single point a.
  const grid_case cases[] = {
      {"whole steps", 0, 5, 1, 6, 5},
      {"half steps", 0, 5, 0.5, 11, 5},
      {"b not on the grid", 0, 5, 2, 3, 4},
      {"one point", 3, 3, 1, 1, 3},
      {"quotient -0.5 truncates to 0", 5, 3, 4, 1, 5},
      {"negative bounds", -3, 2, 1, 6, 2},
      {"descending", 5, 0, -1, 6, 0},
      {"descending, b not on the grid", 1, -1.5, -1, 3, -1},
      {"fractional bounds", 0.5, 2.5, 0.5, 5, 2.5},
  };
  for (const grid_case& c : cases) {
    SCOPED_TRACE(c.name);
    const func grid(c.a, c.b, c.h);
    expect_grid(grid, c.a, c.b, c.h, c.count);
    // A fatal failure in expect_grid returns from that function only, so this loop body still
    // runs; front() and back() on an empty vector would be undefined.
    if (grid.count > 0) {
      EXPECT_EQ(grid.points.front().x, c.a);
      EXPECT_EQ(grid.points.back().x, c.last_x);
    }
  }
}

// Grids whose abscissae are all exact in double are made in double; the
// rest, where a product or a sum rounds, keep the extended formula's bits
// (0.1 steps round to 64 bits first and then to double at about one point
// in two thousand).
TEST(GridConstructor, MakesInDoubleOnlyWhatIsExactThere) {
  struct grid_case {
    const char* name;
    double a, b, h;
  };
  // Doubles hold 53 significant bits: from 2^53 on, steps of 1 reach odd integers that must round,
  // while steps of 2 stay exact. Likewise 1 + 2^-52 plus 1 needs 54 bits.
  const grid_case cases[] = {
      {"whole steps through zero", -3, 3, 1},
      {"quarter steps", -0.75, 1000, 0.25},
      {"descending halves", 100, -100, -0.5},
      {"steps of 0.1", 0, 10000, 0.1},
      {"a step of one and an ulp", 0, 100000, 1 + 0x1p-52},
      {"a start with a bit below the step's", 1 + 0x1p-52, 20, 1},
      {"up to 2^53", 0x1p53 - 8, 0x1p53 + 8, 1},
      {"past 2^53 by twos", 0x1p53 - 8, 0x1p53 + 16, 2},
  };
  for (const grid_case& c : cases) {
    SCOPED_TRACE(c.name);
    const func grid(c.a, c.b, c.h);
    // With a count of 0 the check below would compare no points and pass; the count itself is
    // taken from the grid, not tested here.
    ASSERT_GT(grid.count, 0);
    expect_grid(grid, c.a, c.b, c.h, grid.count);
  }
}

TEST(GridConstructor, TruncatesTheExtendedQuotient) {
  if (!has_64_bit_significand) {
    GTEST_SKIP() << "needs a 64-bit long double significand";
  }
  struct grid_case {
    const char* name;
    double a, b, h;
    int count;
  };
  // 3 / 0.1 is just below 30 with a 64-bit significand; rounded to double
  // it would be 30 and give one point more.
  const grid_case cases[] = {
      {"0 to 3 by 0.1", 0, 3, 0.1, 30},
      {"3 down to 0 by -0.1", 3, 0, -0.1, 30},
      {"0.1 to 3 by 0.1", 0.1, 3, 0.1, 29},
  };
  // The quotients fall just below 30, 30 and 29, so they truncate to 29, 29 and 28 before one is
  // added.
  for (const grid_case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_grid(func(c.a, c.b, c.h), c.a, c.b, c.h, c.count);
  }
  // 0.1 + 14 * 0.1 rounded once from extended; in double it is
  // 0x1.8000000000001p+0.
  const func grid(0.1, 3, 0.1);
  ASSERT_EQ(grid.count, 29);
  EXPECT_EQ(grid.points[14].x, 0x1.8p+0);
}

TEST(GridConstructor, GivesNoTableWithoutAGrid) {
  struct grid_case {
    const char* name;
    double a, b, h;
  };
  // A count of 2147483647 + 1 does not fit a 32-bit int. A quotient of -1 gives -1 + 1 = 0 points.
  // The infinite step needs refusing in its own right: 5 / inf is 0, which would otherwise count
  // one point.
  const grid_case cases[] = {
      {"zero step", 0, 5, 0},
      {"zero step, equal bounds", 3, 3, 0},
      {"negative zero step", 0, 5, -0.0},
      {"nan lower bound", nan_value, 5, 1},
      {"nan upper bound", 0, nan_value, 1},
      {"nan step", 0, 5, nan_value},
      {"infinite lower bound", -inf_value, 5, 1},
      {"infinite upper bound", 0, inf_value, 1},
      {"infinite step", 0, 5, inf_value},
      {"quotient far beyond the count range", -0x1.fffffffffffffp+1023,
       0x1.fffffffffffffp+1023, 0x1p-1074},
      {"count one above the limit", 0, 2147483647, 1},
      {"count far above the limit", 0, 3e9, 1},
      {"quotient -1", 5, 3, 2},
      {"quotient below -1", 0, -10, 1},
      {"ascending bounds, negative step", 0, 5, -1},
  };
  for (const grid_case& c : cases) {
    SCOPED_TRACE(c.name);
    const func grid(c.a, c.b, c.h);
    EXPECT_EQ(grid.count, 0);
    EXPECT_TRUE(grid.points.empty());
    // The bounds and step are kept even when no table is made; comparing bits also works for NaN,
    // which never equals itself.
    EXPECT_TRUE(same_bits(grid.a, c.a));
    EXPECT_TRUE(same_bits(grid.b, c.b));
    EXPECT_TRUE(same_bits(grid.h, c.h));
  }
}

TEST(GridConstructor, OnThePoolAsTheSerialTwin) {
  using parallel_policy::forced_path;
  using parallel_policy::path;
  struct grid_case {
    const char* name;
    double a;
    double b;
    double h;
  };
  const grid_case cases[] = {
      // Abscissae that double arithmetic cannot give, over many pieces.
      {"tenths", -3, 200000, 0.1},
      {"exact in double", 0, 3e6, 0.5},
      {"one point", 5, 3, 4},
  };
  const runs_since counted(stage_runs::grid);
  for (const unsigned threads : {2U, 7U}) {
    const thread_pool pool(threads);
    for (const grid_case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) +
                   " threads");
      func serial;
      {
        // The inner block ends this object's lifetime before the parallel one is constructed, so
        // the two never overlap; serial is declared outside to outlive it.
        const forced_path forced(path::serial);
        serial = func(c.a, c.b, c.h, pool);
      }
      const forced_path forced(path::parallel);
      EXPECT_TRUE(same_table(func(c.a, c.b, c.h, pool), serial));
    }
  }
  // Two thread counts times three cases make 6 expected runs, although 12 tables are built; the
  // one-point grid counts too.
  counted.expect(2 * std::size(cases));
}

}  // namespace
