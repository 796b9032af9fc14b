#ifndef TABFUNC_TESTS_SAME_TABLE_H_
#define TABFUNC_TESTS_SAME_TABLE_H_

// Tables compared bit for bit, for the unit tests and the fuzz targets.

#include <cstddef>
#include <cstring>

#include "table/func.h"

/// Equal bit for bit: tells -0 from 0 and matches a nan with itself, its
/// payload counted.
inline bool same_bits(double left, double right) {
  return std::memcmp(&left, &right, sizeof left) == 0;
}

/// Bounds, count and every point equal bit for bit.
inline bool same_table(const func& left, const func& right) {
  if (!same_bits(left.a, right.a) || !same_bits(left.b, right.b) ||
      !same_bits(left.h, right.h) || left.count != right.count ||
      left.points.size() != right.points.size()) {
    return false;
  }
  for (std::size_t i = 0; i < left.points.size(); ++i) {
    if (!same_bits(left.points[i].x, right.points[i].x) ||
        !same_bits(left.points[i].y, right.points[i].y)) {
      return false;
    }
  }
  return true;
}

#endif  // TABFUNC_TESTS_SAME_TABLE_H_
