// The operations on several threads against their serial twins (a pool of
// one thread): sum, product, grid and interpolation, cut anywhere.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "operations/combine.h"
#include "operations/interpolation.h"
#include "operations/test_tables.h"
#include "table/func.h"
#include "threads/parallel_policy.h"
#include "threads/thread_pool.h"
#include "threads/work_monitor.h"

namespace {

// Compares the bytes of the two doubles, so a nan matches a nan of the same bits, which == would
// refuse, while 0.0 and -0.0 differ, which == would miss.
bool same_bits(double left, double right) {
  return std::memcmp(&left, &right, sizeof left) == 0;
}

// The count and size checks come before the loop because it indexes both tables by the length of
// the left one. A failed ASSERT leaves only this helper; the calling test goes on.
void expect_same_table(const func& left, const func& right) {
  EXPECT_TRUE(same_bits(left.a, right.a));
  EXPECT_TRUE(same_bits(left.b, right.b));
  EXPECT_TRUE(same_bits(left.h, right.h));
  ASSERT_EQ(left.count, right.count);
  ASSERT_EQ(left.points.size(), right.points.size());
  // Mismatches are counted and reported once, so a wrong piece does not print a failure for each
  // of its points.
  std::size_t differing = 0;
  for (std::size_t i = 0; i < left.points.size(); ++i) {
    if (!same_bits(left.points[i].x, right.points[i].x) ||
        !same_bits(left.points[i].y, right.points[i].y)) {
      ++differing;
    }
  }
  EXPECT_EQ(differing, 0U);
}

// Abscissae that `step` produces from `first`, values at random.
func grid_table(std::mt19937_64& random, double first, double step,
                std::size_t count) {
  // The engine comes in by reference, so successive tables draw different values, while the fixed
  // seeds in the tests make a run repeatable.
  std::uniform_real_distribution<double> value(-1e6, 1e6);
  point_sequence points;
  for (std::size_t i = 0; i < count; ++i) {
    // Multiplying by the index instead of adding up steps keeps whole-number grids exact. A
    // negative step gives a descending source: 3000 points from 3000 by -1 end at 1.
    points.push_back(
        point{first + static_cast<double>(i) * step, value(random)});
  }
  return loaded(points);
}

TEST(ParallelOperations, CombineAsTheSerialTwin) {
  std::mt19937_64 random(3);
  const thread_pool serial(1);
  const thread_pool pools[] = {thread_pool(2), thread_pool(7)};
  struct combine_case {
    const char* name;
    func own;
    func other;
  };
  const combine_case cases[] = {
      {"overlapping", grid_table(random, 0, 1, 5000),
       grid_table(random, 3, 1, 4000)},
      {"cut short", grid_table(random, 0, 1, 5000),
       loaded({{10, 1}, {11, 2}, {13, 3}})},
      {"one point", grid_table(random, 0, 1, 300), loaded({{7, 1}})},
  };
  for (const combine_case& c : cases) {
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{7}, std::size_t{1000}}) {
      std::string serial_why;
      const func sum = add_tables(c.own, c.other, &serial_why, serial, piece);
      const func product =
          multiply_tables(c.own, c.other, &serial_why, serial, piece);
      for (const thread_pool& pool : pools) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(pool.size()) +
                     " threads, piece " + std::to_string(piece));
        std::string why;
        expect_same_table(add_tables(c.own, c.other, &why, pool, piece), sum);
        EXPECT_EQ(why, serial_why);
        expect_same_table(multiply_tables(c.own, c.other, &why, pool, piece),
                          product);
        EXPECT_EQ(why, serial_why);
      }
    }
  }
}

TEST(ParallelOperations, GridAsTheSerialTwin) {
  const thread_pool serial(1);
  for (const unsigned threads : {2U, 7U}) {
    const thread_pool pool(threads);
    // About two million points with a step that double cannot hold exactly: a piece that rounded
    // its abscissae differently from the serial grid would show in the bit comparison.
    expect_same_table(func(-3, 200000, 0.1, pool),
                      func(-3, 200000, 0.1, serial));
    // Here the end lies below the start although the step is positive, so the pools must also
    // agree on a range that the step leads away from.
    expect_same_table(func(5, 3, 4, pool), func(5, 3, 4, serial));
  }
}

// Sources where the guessed starting indices hold and where they do not:
// steps that hit every source point, some or none, sources that are not
// ascending, repeat an abscissa or hold a nan.
TEST(ParallelOperations, InterpolationAsTheSerialTwin) {
  std::mt19937_64 random(5);
  const double nan_value = std::numeric_limits<double>::quiet_NaN();
  func repeated = grid_table(random, 0, 1, 3000);
  // Point 100 gets abscissa 99, like point 99. After the hit at 99 the serial index rests on 100,
  // which no later abscissa equals, while the guess for 99.5 is 101, so the serial rest has to
  // take over.
  for (std::size_t i = 100; i < 3000; i += 250) {
    repeated.points[i].x = repeated.points[i - 1].x;
  }
  func with_nan = grid_table(random, 0, 1, 3000);
  // Nothing equals a nan, so the serial index stays at 1700 from there on, while the search for
  // abscissa 2000 still ends at 2000.
  with_nan.points[1700].x = nan_value;
  func uneven = grid_table(random, 0, 1, 3000);
  // Points 1, 4, 7 and so on move to 1.25, 4.25, 7.25. Quarters are exact in double, so a step of
  // 0.25 still hits every point and the guesses hold on uneven spacing.
  for (std::size_t i = 1; i < 3000; i += 3) uneven.points[i].x += 0.25;
  struct inter_case {
    const char* name;
    func source;
    double step;
  };
  // With step 0.5 and pieces of 37, the second piece starts at 18.5: the guess is 19, and the
  // serial index after the hit at 18 is 19 too. With step 0.75 and pieces of 2 it starts at 1.5:
  // the guess is 2, but the serial index is still 1 because abscissa 1 was stepped over.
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
  const thread_pool serial(1);
  const thread_pool pools[] = {thread_pool(2), thread_pool(7)};
  for (const inter_case& c : cases) {
    std::string serial_why;
    // One expected table serves all piece sizes, because the serial pass carries its index from
    // piece to piece and so does not depend on the cut.
    const func expected = interpolate(c.source, c.step, &serial_why, serial, 1);
    for (const thread_pool& pool : pools) {
      // The largest grid here has about 12000 points, so the last size leaves a single piece,
      // while size 1 makes every result point depend on a guess of its own.
      for (const std::size_t piece :
           {std::size_t{1}, std::size_t{2}, std::size_t{37}, std::size_t{1000},
            std::size_t{100000}}) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(pool.size()) +
                     " threads, piece " + std::to_string(piece));
        std::string why;
        expect_same_table(interpolate(c.source, c.step, &why, pool, piece),
                          expected);
        EXPECT_EQ(why, serial_why);
      }
    }
  }
}

// Ctrl-C as the menu's monitor gives it: says stop at the first question
// past `stop_from` of the work, and keeps every fraction it was told.
class stopping_monitor : public work_monitor {
 public:
  explicit stopping_monitor(double stop_from) : stop_from_(stop_from) {}
  // The fraction is stored before it is judged, so the refused one is the last in the list. The
  // list has no lock: questions must come from one thread at a time.
  bool keep_going(double fraction) override {
    fractions.push_back(fraction);
    return fraction < stop_from_;
  }
  std::vector<double> fractions;

 private:
  double stop_from_;
};

// Checks that the operation obeyed the first refusal: each fraction before the last is below
// `stop_from`, the last is not, and it is below 1, so work was still left.
void expect_stopped(const func& result, const std::string& why,
                    const stopping_monitor& monitor, double stop_from) {
  EXPECT_EQ(result.count, 0);
  EXPECT_TRUE(result.points.empty());
  EXPECT_EQ(why, "interrupted");
  // Without this, back() below would read an empty vector when the operation asked nothing.
  ASSERT_FALSE(monitor.fractions.empty());
  // Asked all along the way, never again after the stop.
  for (std::size_t k = 0; k + 1 < monitor.fractions.size(); ++k) {
    EXPECT_LT(monitor.fractions[k], stop_from);
    EXPECT_LE(monitor.fractions[k], monitor.fractions[k + 1]);
  }
  EXPECT_GE(monitor.fractions.back(), stop_from);
  EXPECT_LT(monitor.fractions.back(), 1);
}

// For interpolation the grid takes the first half of the progress and the values the second, so
// 0.2 and 0.7 each fall 40% into a half, and 0 and 0.5 at their starts.
std::vector<double> stop_points(const thread_pool& pool) {
  if (pool.size() == 1) return {0.2, 0.7};
  return {0, 0.5};
}

TEST(ParallelOperations, CtrlCStopsATenMillionPointSumAndProductPartway) {
  const thread_pool pools[] = {thread_pool(1), thread_pool(4)};
  for (const thread_pool& pool : pools) {
    // One table for both operands keeps the memory to two tables.
    const func table(0, 1e7 - 1, 1, pool);
    // Both ends belong to the grid, hence the end of 1e7 - 1 for ten million points.
    ASSERT_EQ(table.count, 10000000);
    // In the grid, and in the values: partway on one thread; on several,
    // where the others may take every piece the calling thread would have
    // asked between, at the first question of each.
    for (const double stop_from : stop_points(pool)) {
      SCOPED_TRACE(std::to_string(pool.size()) + " threads, stop from " +
                   std::to_string(stop_from));
      // Each operation needs a fresh monitor: fractions left from an earlier one would put a
      // refused fraction in the middle of the list and fail the order checks.
      stopping_monitor sum_monitor(stop_from);
      std::string why;
      const func sum = add_tables(table, table, &why, pool,
                                  parallel_policy::piece_items, &sum_monitor);
      expect_stopped(sum, why, sum_monitor, stop_from);
      stopping_monitor product_monitor(stop_from);
      const func product =
          multiply_tables(table, table, &why, pool,
                          parallel_policy::piece_items, &product_monitor);
      expect_stopped(product, why, product_monitor, stop_from);
    }
  }
}

TEST(ParallelOperations, CtrlCStopsAnInterpolationPartway) {
  std::mt19937_64 random(5);
  struct {
    const char* name;
    func source;
  } cases[] = {
      {"ascending", grid_table(random, 0, 1, 1000000)},
      // The guesses fail: the rest is done on the calling thread.
      {"descending", grid_table(random, 1000000, -1, 1000000)},
  };
  const thread_pool pools[] = {thread_pool(1), thread_pool(4)};
  for (const auto& c : cases) {
    for (const thread_pool& pool : pools) {
      for (const double stop_from : stop_points(pool)) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(pool.size()) +
                     " threads, stop from " + std::to_string(stop_from));
        stopping_monitor monitor(stop_from);
        std::string why;
        // The step has to run the way the source does, or the grid would be empty and the reason
        // would not be "interrupted". Its sign comes from the first letter of the case name, so
        // renaming a case can change it.
        const func result =
            interpolate(c.source, c.name[0] == 'a' ? 0.5 : -0.5, &why, pool,
                        parallel_policy::piece_items, &monitor);
        expect_stopped(result, why, monitor, stop_from);
      }
    }
  }
}

}  // namespace
