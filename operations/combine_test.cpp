/*
 * Checks table addition and multiplication on small hand-built tables whose expected points are
 * written out as numbers. Each case goes from an operand pair through one of the two functions to
 * a comparison of the abscissae, the values, the bounds, the step or the reason string. The tests
 * follow the possible outcomes in turn: a full result, no table at all, a result cut short, and
 * the rounding of a single value. They share no state, so they can run in any order.
 */
#include "operations/combine.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "operations/test_tables.h"
#include "table/func.h"

namespace {

// Both operators run every case: they share one alignment.
func combined(bool sum, const func& own, const func& other, std::string* why) {
  return sum ? add_tables(own, other, why) : multiply_tables(own, other, why);
}

// Points on first, first + 1, ... holding `values`.
point_sequence from(double first, const std::vector<double>& values) {
  // Each abscissa is computed from first directly, not by repeated addition, so rounding cannot
  // build up along the table: from(2.5, {10, 20}) holds (2.5, 10) and (3.5, 20). No values give an
  // empty sequence.
  point_sequence points;
  for (std::size_t i = 0; i < values.size(); ++i) {
    points.push_back({first + static_cast<double>(i), values[i]});
  }
  return points;
}

TEST(CombineTables, AlignsOnTheLaterStartAndPairsByPosition) {
  const point_sequence far_apart = {{-2e9, 1}, {2e9, 2}};
  struct Case {
    const char* name;
    func own;
    func other;
    // The end of the common range, kept apart from xs because the last grid point may fall short
    // of it: with bounds 4e9 apart the grid stops at 0.5, since one more step gives 2000000001,
    // yet b stays 2e9.
    double b;
    std::vector<double> xs;
    std::vector<double> sums;
    std::vector<double> products;
  };
  // In the first case the later start is 3, which own holds at offset 2, so 30, 40, 50 meet 1, 2,
  // 3 and the smaller end, 5, closes the range. With a later start of 2.5 the search is for 2,
  // found in own at offset 2; its value 3 then pairs with the 10 that other holds at 2.5, giving
  // 13 at abscissa 2. The end 5.5 is truncated in the same way, to 5.
  const Case cases[] = {
      {"own starts earlier",
       loaded(from(1, {10, 20, 30, 40, 50})),
       loaded(from(3, {1, 2, 3, 4, 5, 6})),
       5,
       {3, 4, 5},
       {31, 42, 53},
       {30, 80, 150}},
      {"other starts earlier",
       loaded(from(3, {1, 2, 3, 4, 5, 6})),
       loaded(from(1, {10, 20, 30, 40, 50})),
       5,
       {3, 4, 5},
       {31, 42, 53},
       {30, 80, 150}},
      {"one shared abscissa",
       loaded(from(0, {1, 2, 3, 4})),
       loaded(from(3, {10, 20, 30, 40})),
       3,
       {3},
       {14},
       {40}},
      {"later start not whole",
       loaded(from(0, {1, 2, 3, 4, 5, 6, 7})),
       loaded(from(2.5, {10, 20, 30, 40})),
       5,
       {2, 3, 4, 5},
       {13, 24, 35, 46},
       {30, 80, 150, 240}},
      {"negative later start truncates toward zero",
       loaded(from(-3, {1, 2, 3, 4, 5, 6})),
       loaded(from(-2.5, {10, 20, 30, 40, 50})),
       1,
       {-2, -1, 0, 1},
       {12, 23, 34, 45},
       {20, 60, 120, 200}},
      {"same abscissae",
       loaded(from(0, {1, 2, 3, 4, 5})),
       loaded(from(0, {0.5, 1.5, 2.5, 3.5, 4.5})),
       4,
       {0, 1, 2, 3, 4},
       {1.5, 3.5, 5.5, 7.5, 9.5},
       {0.5, 3, 7.5, 14, 22.5}},
      {"other reaches further",
       loaded(from(0, {1, 2, 3, 4, 5})),
       loaded(from(0, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110})),
       4,
       {0, 1, 2, 3, 4},
       {11, 22, 33, 44, 55},
       {10, 40, 90, 160, 250}},
      {"a table with itself",
       loaded(from(0, {1.5, -2, 3, 0.25})),
       loaded(from(0, {1.5, -2, 3, 0.25})),
       3,
       {0, 1, 2, 3},
       {3, -4, 6, 0.5},
       {2.25, 4, 9, 0.0625}},
      // The ends of the int range: the truncated start -2147483648.5 is
      // the smallest int, and the largest int is a start of its own.
      {"start at the smallest int",
       loaded(from(-2147483649.0, {1, 2, 3})),
       loaded(from(-2147483648.5, {10, 20})),
       -2147483647.0,
       {-2147483648.0, -2147483647.0},
       {12, 23},
       {20, 60}},
      {"start at the largest int",
       loaded(from(2147483647.0, {1, 2})),
       loaded(from(2147483647.0, {10})),
       2147483647.0,
       {2147483647.0},
       {11},
       {10}},
      // end - start = 4e9 does not fit an int; the step is 2000000000.5.
      {"bounds 4e9 apart",
       loaded(far_apart),
       loaded(far_apart),
       2e9,
       {-2e9, 0.5},
       {2, 4},
       {1, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool sum : {true, false}) {
      SCOPED_TRACE(sum ? "sum" : "product");
      std::string why;
      const func result = combined(sum, c.own, c.other, &why);
      expect_points(result, c.xs, sum ? c.sums : c.products);
      EXPECT_EQ(result.a, c.xs.front());
      EXPECT_EQ(result.b, c.b);
      // The result takes over own's step, even where the two operands' points are spaced
      // differently.
      EXPECT_EQ(result.h, c.own.h);
      EXPECT_EQ(why, "");
    }
  }
}

// The operators have no reason argument; they must give the same points as the first case above.
TEST(CombineTables, OperatorsAgreeWithTheNamedFunctions) {
  func own = loaded(from(1, {10, 20, 30, 40, 50}));
  func other = loaded(from(3, {1, 2, 3, 4, 5, 6}));
  expect_points(own + other, {3, 4, 5}, {31, 42, 53});
  expect_points(own * other, {3, 4, 5}, {30, 80, 150});
}

TEST(CombineTables, GivesNoTableWhenNothingPairs) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The step is overwritten after loading, so the points stay valid and pairable and the zero step
  // alone leaves the grid empty.
  func zero_step = loaded(from(0, {1, 2, 3}));
  zero_step.h = 0;
  struct Case {
    const char* name;
    func own;
    func other;
    const char* why;
  };
  // The range checks concern the common start and end, not every abscissa: own may begin at
  // -2147483649 in the test above because the later start still fits an int, while here both
  // tables begin there. Likewise both ends, 3e9 and 4e9, are too large, so the smaller one is too.
  // The two cases without overlap swap the operands, so that each is searched once.
  const Case cases[] = {
      {"own empty", func(), loaded(from(0, {1, 2})), "no points"},
      {"other empty", loaded(from(0, {1, 2})), func(), "no points"},
      {"no overlap", loaded(from(0, {1, 2, 3})), loaded(from(5, {1, 2, 3})),
       "no common grid point"},
      {"other starts earlier, no overlap", loaded(from(5, {1, 2, 3})),
       loaded(from(0, {1, 2, 3})), "no common grid point"},
      // The start 1 (1.5 truncated) is not an abscissa of the own table.
      {"shifted grids", loaded(from(0.5, {1, 2, 3})),
       loaded(from(1.5, {1, 2, 3})), "no common grid point"},
      {"nan first abscissa", loaded({{nan, 1}, {1, 2}}),
       loaded(from(0, {1, 2})), "abscissa not finite"},
      {"nan last abscissa", loaded(from(0, {1, 2})), loaded({{0, 1}, {nan, 2}}),
       "abscissa not finite"},
      {"start beyond an int", loaded(from(3e9, {1, 2})),
       loaded(from(3e9, {1, 2})), "abscissa beyond the integer range"},
      // Just past either end of the int range, where a cast would wrap.
      {"start just above an int", loaded(from(2147483648.0, {1, 2})),
       loaded(from(2147483648.0, {1, 2})), "abscissa beyond the integer range"},
      {"start just below an int", loaded(from(-2147483649.0, {1, 2})),
       loaded(from(-2147483649.0, {1, 2})),
       "abscissa beyond the integer range"},
      {"end beyond an int", loaded({{0, 1}, {3e9, 2}}),
       loaded({{0, 1}, {4e9, 2}}), "abscissa beyond the integer range"},
      // The common range 0 to -1 is less than one step (1.75) wide, the
      // wrong way: the grid holds its start, but no pair lies on it.
      {"common range under one step", loaded({{0.5, 10}, {3, 20}}),
       loaded({{0, 1}, {-1, 2}}), "empty common range"},
      {"zero own step", zero_step, loaded(from(0, {1, 2, 3})),
       "empty result grid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool sum : {true, false}) {
      SCOPED_TRACE(sum ? "sum" : "product");
      std::string why;
      const func result = combined(sum, c.own, c.other, &why);
      EXPECT_EQ(result.count, 0);
      EXPECT_TRUE(result.points.empty());
      // The text is compared exactly, so rewording a reason means changing it here as well.
      EXPECT_EQ(why, c.why);
      // A null reason is allowed.
      EXPECT_EQ(add_tables(c.own, c.other, nullptr).count, 0);
    }
  }
}

TEST(CombineTables, CutsTheResultShortWhereThePairingRunsOut) {
  // Both tables get a step smaller than the spacing of their points, which makes the grid denser
  // than the data. As pairing goes by position, the second grid point, 0.5, takes the second
  // values, 2 and 20, although these sit at abscissa 1.
  func half_step = loaded(from(0, {1, 2, 3, 4, 5}));
  half_step.h = 0.5;
  func own_sparse = loaded({{0, 1}, {2, 2}, {4, 3}, {6, 4}});
  own_sparse.h = 1;
  struct Case {
    const char* name;
    func own;
    func other;
    std::vector<double> xs;
    std::vector<double> sums;
    const char* why;
  };
  const Case cases[] = {
      // The grid 0..4 by 0.5 has 9 points; each operand has 5.
      {"own step below the spacing",
       half_step,
       loaded(from(0, {10, 20, 30, 40, 50})),
       {0, 0.5, 1, 1.5, 2},
       {11, 22, 33, 44, 55},
       "result cut short at 5 of 9 points"},
      {"other runs out",
       loaded(from(0, {1, 2, 3, 4, 5})),
       loaded({{0, 10}, {2, 20}, {4, 30}, {6, 40}}),
       {0, 1, 2, 3},
       {11, 22, 33, 44},
       "result cut short at 4 of 5 points"},
      // Own is read from its offset 1, leaving 3 of its points.
      {"own runs out after its offset",
       own_sparse,
       loaded(from(2, {10, 20, 30, 40, 50})),
       {2, 3, 4},
       {12, 23, 34},
       "result cut short at 3 of 5 points"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    const func result = add_tables(c.own, c.other, &why);
    expect_points(result, c.xs, c.sums);
    // Unlike a full result, a cut one does not keep the common end: in the first case b is 2, not
    // 4.
    EXPECT_EQ(result.b, c.xs.back());
    EXPECT_EQ(why, c.why);
  }
}

TEST(CombineTables, RoundsTheExtendedResultOnce) {
  // With 53 digits the sum would round up at once, and with more than 64 the small excess could
  // survive until the final rounding; either way the expected values would not hold.
  if (std::numeric_limits<extended>::digits != 64) {
    GTEST_SKIP() << "needs a 64-bit long double significand";
  }
  // In extended the exact result lands on a halfway point between two
  // doubles and goes to the even one; double arithmetic rounds it the other
  // way.
  struct Case {
    const char* name;
    bool sum;
    double own_y;
    double other_y;
    double expected;
  };
  // The sum is 1 + 2^-53 + 2^-70. Extended drops the last term, leaving the midpoint between 1 and
  // 1 + 2^-52, and the tie goes to 1. The product is 1 + 1.5 * 2^-52 less 2^-104; extended drops
  // that remainder too, and the tie goes to the even 1 + 2^-51, where double arithmetic would give
  // 1 + 2^-52.
  const Case cases[] = {
      {"sum", true, 1, 0x1.00008p-53, 1},
      {"product", false, 0x1.0000000000002p+0, 0x1.fffffffffffffp-1,
       0x1.0000000000002p+0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One point at 0 in each table leaves alignment nothing to decide, so only the arithmetic can
    // change the outcome.
    const func own = loaded({{0, c.own_y}});
    const func other = loaded({{0, c.other_y}});
    const func result = combined(c.sum, own, other, nullptr);
    expect_points(result, {0}, {c.expected});
  }
}

}  // namespace
