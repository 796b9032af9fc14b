#ifndef TABFUNC_OPERATIONS_TEST_TABLES_H_
#define TABFUNC_OPERATIONS_TEST_TABLES_H_

// Fixtures shared by the operations' tests.

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "table/func.h"
#include "threads/thread_pool.h"
#include "threads/work_monitor.h"

/// A table with the given points and bounds; h as the loader sets it,
/// (b - a + 1) / count.
inline func source(point_sequence points, double a, double b) {
  func table;
  table.count = static_cast<int>(points.size());
  table.a = a;
  table.b = b;
  table.h = static_cast<double>((extended(b) - extended(a) + 1) /
                                extended(table.count));
  table.points.assign(points.begin(), points.end());
  return table;
}

/// A table as the loader leaves it: a and b from the first and last point.
inline func loaded(point_sequence points) {
  const double a = points.front().x;
  const double b = points.back().x;
  return source(std::move(points), a, b);
}

/// Checks the abscissae and values exactly, and that count matches them.
inline void expect_points(const func& result, const std::vector<double>& xs,
                          const std::vector<double>& ys) {
  ASSERT_EQ(result.count, static_cast<int>(xs.size()));
  ASSERT_EQ(result.points.size(), xs.size());
  for (std::size_t j = 0; j < xs.size(); ++j) {
    SCOPED_TRACE("point " + std::to_string(j));
    EXPECT_EQ(result.points[j].x, xs[j]);
    EXPECT_EQ(result.points[j].y, ys[j]);
  }
}

/// `count` points with the abscissae `step` produces from `first`, values
/// at random.
inline func grid_table(std::mt19937_64& random, double first, double step,
                       std::size_t count) {
  std::uniform_real_distribution<double> value(-1e6, 1e6);
  point_sequence points;
  for (std::size_t i = 0; i < count; ++i) {
    points.push_back(
        point{first + static_cast<double>(i) * step, value(random)});
  }
  return loaded(points);
}

/// Ctrl-C as the menu's monitor gives it: says stop at the first question
/// past `stop_from` of the work, and keeps every fraction it was told.
class stopping_monitor : public work_monitor {
 public:
  explicit stopping_monitor(double stop_from) : stop_from_(stop_from) {}
  bool keep_going(double fraction) override {
    fractions.push_back(fraction);
    return fraction < stop_from_;
  }
  std::vector<double> fractions;

 private:
  double stop_from_;
};

/// Checks that a stopped operation gave no table and "interrupted", having
/// asked all along the way and never again after the stop.
inline void expect_stopped(const func& result, const std::string& why,
                           const stopping_monitor& monitor, double stop_from) {
  EXPECT_EQ(result.count, 0);
  EXPECT_TRUE(result.points.empty());
  EXPECT_EQ(why, "interrupted");
  ASSERT_FALSE(monitor.fractions.empty());
  for (std::size_t k = 0; k + 1 < monitor.fractions.size(); ++k) {
    EXPECT_LT(monitor.fractions[k], stop_from);
    EXPECT_LE(monitor.fractions[k], monitor.fractions[k + 1]);
  }
  EXPECT_GE(monitor.fractions.back(), stop_from);
  EXPECT_LT(monitor.fractions.back(), 1);
}

/// The values' cut of the tests that stop an operation: many pieces in a
/// table of a million points, whatever the program's own cut.
constexpr std::size_t stop_piece = std::size_t{1} << 15;

/// Where to stop on `pool`: partway in the grid and in the values on one
/// thread; on several, where the others may take every piece the calling
/// thread would have asked between, at the first question of each.
inline std::vector<double> stop_points(const thread_pool& pool) {
  if (pool.size() == 1) return {0.2, 0.7};
  return {0, 0.5};
}

#endif  // TABFUNC_OPERATIONS_TEST_TABLES_H_
