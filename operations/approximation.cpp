#include <cassert>
#include <cstddef>
#include <string>

#include "operations/accurate_line.h"
#include "table/func.h"

func func::Approxy() { return Approxy(nullptr); }

func func::Approxy(std::string* why) const { return Approxy(why, nullptr); }

func func::Approxy(std::string* why, work_monitor* monitor) const {
  if (count < 1) {
    if (why != nullptr) *why = "no points";
    return func();
  }
  assert(points.size() == static_cast<std::size_t>(count));
  func result(a, b, h);
  if (result.count < 1) {
    if (why != nullptr) *why = "empty result grid";
    return func();
  }

  // Each sum is a double: every update is formed in extended and rounded
  // back, so the order of the updates is part of the result.
  double sxy = 0;
  double sxsy = 0;
  double sxx = 0;
  double sx = 0;
  double sy = 0;
  const point* const first = points.data();
  const point* const end = first + count;
  for (const point* p = first; p != end; ++p) {
    // Asked once per outer pass, outside the n*n loop.
    if (monitor != nullptr &&
        !monitor->keep_going(static_cast<double>(p - first) / count)) {
      if (why != nullptr) *why = "interrupted";
      return func();
    }
    const extended xp = p->x;
    sxy = static_cast<double>(extended(sxy) + xp * extended(p->y));
    // The product of the sums is taken as all n*n products in this order,
    // not as sx * sy: the roundings differ and so do the written digits.
    for (const point* l = first; l != end; ++l) {
      sxsy = static_cast<double>(extended(sxsy) + xp * extended(l->y));
    }
    sxx = static_cast<double>(extended(sxx) + xp * xp);
    sx = static_cast<double>(extended(sx) + xp);
    sy = static_cast<double>(extended(sy) + extended(p->y));
  }

  const extended n = count;
  // A zero denominator (one point, or equal abscissae) gives nan or inf.
  const double slope =
      static_cast<double>((n * extended(sxy) - extended(sxsy)) /
                          (n * extended(sxx) - extended(sx) * extended(sx)));
  const double intercept =
      static_cast<double>((extended(sy) - extended(sx) * extended(slope)) / n);

  // The rebuilt grid may hold more or fewer points than the source; every
  // one of its own points gets the line's value.
  for (point& target : result.points) {
    target.y = static_cast<double>(extended(target.x) * extended(slope) +
                                   extended(intercept));
  }
  // The sums above cancel most of their digits when the abscissae are large
  // against their spread; the accurately fitted line then takes the place
  // of a plainly wrong one, with a warning.
  if (write_accurate_line_if_off(points, &result.points) && why != nullptr) {
    *why = "textbook sums lost digits: accurate line written";
  }
  return result;
}
