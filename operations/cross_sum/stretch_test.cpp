#include "operations/cross_sum/stretch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "numeric/extended.h"
#include "operations/cross_sum/chain.h"
#include "operations/cross_sum/cross_sum.h"
#include "operations/cross_sum/products.h"
#include "threads/parallel_policy.h"
#include "threads/thread_pool.h"

namespace {

using namespace cross_sum_detail;

bool same_bits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// One row on the chain from m * 2^(e-52), against the start plus the row's
// summary, with the products rounded both ways, in lanes and one by one.
void expect_row_as_the_chain(double x, const std::vector<double>& y,
                             std::int64_t m, int e) {
  const prefix_bounds bounds = prefix_bounds_of(y.data(), y.size());
  ASSERT_TRUE(row_stays(bounds, y.size(), x, m, e, 0));
  double chain = join_normal(m, e);
  for (const double v : y) chain = chain_step(chain, x, v);
  std::vector<factor> factors;
  for (const double v : y) factors.push_back(factor_of(v));
  stretch_columns columns;
  ASSERT_TRUE(stretch_columns_for(y.data(), factors.data(), y.size(), e,
                                  std::fabs(x), &columns));
  for (const bool lanes : {true, false}) {
    const row_summary rows[] = {summarise_x87_row(x, columns, lanes),
                                summarise_integer_row(x, columns, lanes)};
    for (const row_summary& r : rows) {
      if (!x87_products_here && &r == &rows[0]) continue;
      ASSERT_TRUE(r.ok);
      const std::int64_t end = m + r.even + ((m & 1) != 0 ? r.odd_delta : 0);
      EXPECT_TRUE(same_bits(join_normal(end, e), chain))
          << std::hexfloat << "x " << x << " m " << m << " e " << e << " lanes "
          << lanes << ": " << join_normal(end, e) << " against " << chain;
    }
  }
}

// Rows whose products in units of u lie at, next to and within the
// margin of half a unit, of every size the engine takes, with either sign
// of x and of the sum, entering odd and even.
TEST(StretchTest, RowsGiveTheChainsBitsAtTiesAndNextToThem) {
  std::mt19937_64 random(5);
  const int e = 40;
  const double u = std::ldexp(1.0, e - 52);
  for (int round = 0; round < 400; ++round) {
    const double x =
        (round % 2 == 0 ? 1 : -1) * (3 + static_cast<double>(random() % 1000));
    const int size = static_cast<int>(random() % 30);
    std::vector<double> y;
    for (int l = 0; l < 300; ++l) {
      const double k = static_cast<double>(random() % (1u << size));
      // Exactly half a unit, a hair off it, within the lanes' margin of it,
      // or anywhere; and columns too small to add anything.
      const double offsets[] = {0.5, 0.5 + 0x1p-40, 0.5 - 0x1p-13, 0.3, 0};
      const double in_units = k + offsets[random() % 5];
      const double tiny = (random() % 7 == 0) ? 0x1p-3 : 1;
      y.push_back((random() % 2 == 0 ? 1 : -1) * in_units * tiny * u / x);
    }
    const std::int64_t magnitude =
        (std::int64_t{3} << 51) + static_cast<std::int64_t>(random() % 1000);
    const std::int64_t m = round % 4 < 2 ? magnitude : -magnitude;
    expect_row_as_the_chain(x, y, m, e);
    expect_row_as_the_chain(x, y, m + 1, e);
    if (HasFailure()) return;
  }
}

// A column whose products stay below 0.499 of a unit for every x up to
// the stretch's largest adds nothing and is skipped; from there on it is
// kept, and a half of a unit (a tie) changes the bits where it is not.
TEST(StretchTest, SkipsOnlyColumnsThatAddNothing) {
  const int e = 0;
  const double u = std::ldexp(1.0, -52);
  stretch_columns columns;
  const std::vector<double> y = {0.0,        0x1.fp-4 * u, 0.2 * u,  0.4989 * u,
                                 0.4991 * u, 0.5 * u,      -0.3 * u, -0.5 * u};
  ASSERT_TRUE(
      stretch_columns_for(y.data(), nullptr, y.size(), e, 1.0, &columns));
  std::vector<std::uint32_t> kept(columns.index.begin(), columns.index.end());
  EXPECT_EQ(kept, (std::vector<std::uint32_t>{4, 5, 7}));
  // With x up to 2 the threshold halves.
  ASSERT_TRUE(
      stretch_columns_for(y.data(), nullptr, y.size(), e, 2.0, &columns));
  kept.assign(columns.index.begin(), columns.index.end());
  EXPECT_EQ(kept, (std::vector<std::uint32_t>{3, 4, 5, 6, 7}));
  // And with them the row is the chain's, entering odd or even.
  const std::vector<double> row = {0.24 * u, 0.49 * u, 0.5 * u, -0.2 * u,
                                   1.5 * u,  0.25 * u, 0.5 * u, -0.5 * u};
  expect_row_as_the_chain(1.0, row, (std::int64_t{3} << 51) + 7, e);
  expect_row_as_the_chain(1.0, row, (std::int64_t{3} << 51) + 8, e);
}

// The verification bounds every step, not only a row's end: a row whose
// prefix sums leave the binade and come back is refused, and one that
// keeps inside with a unit to spare is taken.
TEST(StretchTest, VerifiesEveryStepNotOnlyTheRowsEnds) {
  const int e = 10;
  const double u = std::ldexp(1.0, e - 52);
  const std::int64_t m = (std::int64_t{1} << 53) - 4096;
  // Up by 8192 units and back: the row's end is its start.
  const std::vector<double> out_and_back = {8192 * u, -8192 * u};
  EXPECT_FALSE(
      row_stays(prefix_bounds_of(out_and_back.data(), 2), 2, 1.0, m, e, 0));
  const std::vector<double> inside = {1024 * u, -1024 * u};
  EXPECT_TRUE(row_stays(prefix_bounds_of(inside.data(), 2), 2, 1.0, m, e, 0));
  // Negative sums mirror it, and a nonfinite value or x is never taken.
  EXPECT_FALSE(
      row_stays(prefix_bounds_of(out_and_back.data(), 2), 2, -1.0, -m, e, 0));
  EXPECT_TRUE(row_stays(prefix_bounds_of(inside.data(), 2), 2, -1.0, -m, e, 0));
  const std::vector<double> infinite = {INFINITY};
  EXPECT_FALSE(
      row_stays(prefix_bounds_of(infinite.data(), 1), 1, 1.0, m, e, 0));
  EXPECT_FALSE(row_stays(prefix_bounds_of(inside.data(), 2), 2, NAN, m, e, 0));
}

// Each step's rounding counts in the room, not only the exact products:
// steps of 0.5 + 2^-10 units each add a whole unit, so that a row whose
// exact sums stay 500 units inside the binade climbs out of it by 500.
TEST(StretchTest, CountsEachStepsRoundingInTheRoomARowKeeps) {
  const int e = 0;
  const double u = std::ldexp(1.0, e - 52);
  const std::vector<double> y(1000, (0.5 + 0x1p-10) * u);
  const std::int64_t m = (std::int64_t{1} << 53) - 600;
  double chain = join_normal(m, e);
  for (const double v : y) chain = chain_step(chain, 1.0, v);
  ASSERT_GE(chain, 2.0) << std::hexfloat << chain;  // it left the binade
  EXPECT_FALSE(
      row_stays(prefix_bounds_of(y.data(), y.size()), y.size(), 1.0, m, e, 0));
  EXPECT_TRUE(row_stays(prefix_bounds_of(y.data(), y.size()), y.size(), 1.0,
                        m - 600, e, 0));
}

// Products of 2^40 units and more widen the margin by 2^-52 of them: each
// such step still gives the chain's bits, where a fixed margin of 2^-12
// would take some too close to half a unit as free.
TEST(StretchTest, DecidesFreeStepsOnlyOutsideTheMarginOfLargeProducts) {
  std::mt19937_64 random(9);
  const int e = 60;
  const double u = std::ldexp(1.0, e - 52);
  for (int round = 0; round < 400; ++round) {
    // An odd x of ten bits: the double product of x and y rounds, by up to
    // 2^-12 units at 2^41 units.
    const double x = static_cast<double>(1025 + 2 * (random() % 500));
    std::vector<double> y;
    for (int l = 0; l < 64; ++l) {
      const double k =
          std::ldexp(1.0, 41) + static_cast<double>(random() % (1u << 20));
      const double near =
          0.5 + std::ldexp(1.0, -11) *
                    (static_cast<double>(random() % 2001) / 1000 - 1);
      y.push_back((l % 2 == 0 ? 1 : -1) * (k + near) * u / x);
    }
    expect_row_as_the_chain(x, y, std::int64_t{3} << 51, e);
    if (HasFailure()) return;
  }
}

// Where products lie from 2^41 to 2^42 units, t's own grid is 2^-11: a
// product a hair below r + 1/2 - 2^-12 (which its 64 bits round to, and
// the grid to a tie of the last rounding) gives t = r + 1/2 - 2^-11, which
// a margin of 2^-12 alone would take as the free step r. x = 1 + a 2^-52
// with a chosen so that y x has that fraction; the chain goes to r + 1
// where m + r is odd, so one of the two starts shows it.
TEST(StretchTest, TakesNoStepNearATieAsFreeWhereTheProductsGridIsCoarse) {
  const int e = 52;  // u = 1
  const std::uint64_t mod_mask = (std::uint64_t{1} << 52) - 1;
  // Half a unit less 2^-12 and 2^-30, in units of 2^-52.
  const std::uint64_t target = (std::uint64_t{1} << 51) -
                               (std::uint64_t{1} << 40) -
                               (std::uint64_t{1} << 22);
  int rows = 0;
  for (std::uint64_t y_int = (std::uint64_t{3} << 39) + 1; rows < 8;
       y_int += 2 * 7919) {
    // The inverse of the odd y modulo 2^52, by Newton's steps.
    std::uint64_t inverse = y_int;
    for (int k = 0; k < 6; ++k) inverse *= 2 - y_int * inverse;
    const std::uint64_t a = (target * inverse) & mod_mask;
    const double x = 1 + std::ldexp(static_cast<double>(a), -52);
    const double y = static_cast<double>(y_int);
    if (x * y < 0x1p41 || x * y >= 0x1p42) continue;
    ++rows;
    // Beside columns of small products, so that the row is no run and the
    // lanes see it too.
    std::vector<double> row;
    for (int l = 0; l < 70; ++l) {
      row.push_back(l % 35 == 3 ? y : 0.75 + 0.125 * (l % 5));
    }
    expect_row_as_the_chain(x, row, std::int64_t{3} << 51, e);
    expect_row_as_the_chain(x, row, (std::int64_t{3} << 51) + 1, e);
    if (HasFailure()) return;
  }
}

// The stretches' own counts on a table whose sum grows: nearly every step
// in stretches, the chain's bits (the threads are the twin test's, in
// scheduler_test.cpp).
TEST(StretchTest, ATableWhoseSumGrowsRunsInStretches) {
  point_sequence points(2000);
  std::mt19937_64 random(3);
  for (std::size_t i = 0; i < points.size(); ++i) {
    points[i] = {static_cast<double>(i) + 3,
                 std::uniform_real_distribution<double>(0.5, 2)(random)};
  }
  double serial = 0;
  ASSERT_TRUE(cross_sum_serial(points, nullptr, &serial));
  const thread_pool pool(4);
  cross_sum_layout layout;
  layout.model = false;
  layout.task_steps = 1;  // one row a task: many tasks a stretch
  layout.stretch_task_rows = 1;
  layout.least_model_rows = 1;
  double parallel = 0;
  cross_sum_counts counts;
  ASSERT_TRUE(
      cross_sum_parallel(points, pool, nullptr, &parallel, layout, &counts));
  EXPECT_TRUE(same_bits(serial, parallel));
  EXPECT_GT(counts.stretched_steps, points.size() * points.size() * 9 / 10);
}

}  // namespace
