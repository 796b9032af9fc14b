#include <cassert>
#include <cstddef>
#include <string>

#include "table/func.h"

func func::Inter(double step) { return Inter(step, nullptr); }

func func::Inter(double step, std::string* why) const {
  if (count < 1) {
    if (why != nullptr) *why = "no points";
    return func();
  }
  assert(points.size() == static_cast<std::size_t>(count));
  func result(a, b, step);
  if (result.count < 1) {
    if (why != nullptr) *why = "empty result grid";
    return func();
  }

  const point* source = points.data();
  const int last = count - 1;
  int i = 0;
  for (point& target : result.points) {
    const double x = target.x;
    // Only an exact hit advances the index: a grid that steps over a source
    // abscissa stays on the line of the segment before it.
    if (x == source[i].x) {
      target.y = source[i].y;
      // Past the last point the line through the last two points goes on.
      if (i < last) ++i;
      continue;
    }
    if (last == 0) {
      target.y = source[0].y;
      continue;
    }
    // Before the first point the first segment's line is used.
    const int upper = i == 0 ? 1 : i;
    const point& lo = source[upper - 1];
    const point& hi = source[upper];
    const double slope = static_cast<double>((extended(hi.y) - extended(lo.y)) /
                                             (extended(hi.x) - extended(lo.x)));
    target.y = static_cast<double>(
        (extended(x) - extended(lo.x)) * extended(slope) + extended(lo.y));
  }
  return result;
}
