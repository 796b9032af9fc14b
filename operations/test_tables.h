#ifndef TABFUNC_OPERATIONS_TEST_TABLES_H_
#define TABFUNC_OPERATIONS_TEST_TABLES_H_

// Fixtures shared by the operations' tests.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "table/func.h"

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

#endif  // TABFUNC_OPERATIONS_TEST_TABLES_H_
