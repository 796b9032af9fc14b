#include <cassert>
#include <cstddef>
#include <string>

#include "operations/accurate_line.h"
#include "operations/cross_sum.h"
#include "table/func.h"
#include "threads/parallel_policy.h"
#include "threads/thread_pool.h"

func func::Approxy() { return Approxy(nullptr); }

func func::Approxy(std::string* why) const { return Approxy(why, nullptr); }

func func::Approxy(std::string* why, work_monitor* monitor) const {
  return Approxy(why, monitor, nullptr);
}

func func::Approxy(std::string* why, work_monitor* monitor,
                   line_equation* line) const {
  if (count < 1) {
    if (why != nullptr) *why = "no points";
    return func();
  }
  assert(points.size() == static_cast<std::size_t>(count));
  // Beside the n*n steps of the sum the grid is nothing: it asks no one.
  const thread_pool& pool = program_pool();
  func result(a, b, h, pool);
  if (result.count < 1) {
    if (why != nullptr) *why = empty_grid_reason(result);
    return func();
  }

  // Each sum is a double: every update is formed in extended and rounded
  // back, so the order of the updates is part of the result.
  // The product of the sums is taken as all n*n products in the chain's
  // order, not as sx * sy: the roundings differ and so do the written
  // digits. It is the one part that takes n*n steps, and the only one
  // that asks the monitor.
  double sxsy = 0;
  const bool summed = parallel_policy::fit(points.size())
                          ? cross_sum_parallel(points, pool, monitor, &sxsy)
                          : cross_sum_serial(points, monitor, &sxsy);
  if (!summed) {
    if (why != nullptr) *why = "interrupted";
    return func();
  }
  double sxy = 0;
  double sxx = 0;
  double sx = 0;
  double sy = 0;
  for (const point& p : points) {
    const extended xp = p.x;
    sxy = static_cast<double>(extended(sxy) + xp * extended(p.y));
    sxx = static_cast<double>(extended(sxx) + xp * xp);
    sx = static_cast<double>(extended(sx) + xp);
    sy = static_cast<double>(extended(sy) + extended(p.y));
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
  least_squares_line accurate;
  if (write_accurate_line_if_off(points, &result.points, &accurate)) {
    set_why(why, "textbook sums lost digits: accurate line written");
    if (line != nullptr) {
      // Through the means: y = slope * x + (y_mean - slope * x_mean).
      line->slope = static_cast<double>(accurate.slope);
      line->intercept = static_cast<double>(accurate.y_mean -
                                            accurate.slope * accurate.x_mean);
    }
  } else if (line != nullptr) {
    line->slope = slope;
    line->intercept = intercept;
  }
  return result;
}
