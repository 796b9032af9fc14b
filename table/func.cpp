#include "table/func.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>

#include "threads/parallel_policy.h"
#include "threads/pieces.h"
#include "threads/thread_pool.h"

func::func() = default;

std::string empty_grid_reason(const func& grid) {
  const extended quotient =
      (extended(grid.b) - extended(grid.a)) / extended(grid.h);
  const extended most = extended(std::numeric_limits<int>::max());
  // A zero step gives an infinite quotient, and no grid at all.
  if (grid.h == 0 || !std::isfinite(grid.h) || !(quotient >= most)) {
    return "empty result grid";
  }
  // Past 2^53 points the count is not spelled out: a double holds it no
  // longer.
  const extended exact_most = extended(9007199254740992.0);
  const extended points = trunc_toward_zero(quotient) + extended(1);
  if (!(points <= exact_most)) {
    return "grid of more than 9007199254740992 points is too large";
  }
  return "grid of " +
         std::to_string(static_cast<long long>(static_cast<double>(points))) +
         " points is too large";
}

func::func(double first, double last, double step)
    : func(first, last, step, program_pool()) {}

func::func(double first, double last, double step, const thread_pool& pool,
           work_monitor* monitor)
    : a(first), b(last), h(step) {
  // A zero step, or a quotient that is nan or infinite, has no grid; nor has
  // an infinite step, whose finite quotient 0 would give the abscissa 0*inf.
  const extended quotient = (extended(b) - extended(a)) / extended(h);
  if (!is_finite(quotient) || !std::isfinite(h)) return;
  // Truncated from the extended quotient: 3/0.1 is just below 30 there, and
  // rounding to double first would give one point more.
  const extended last_index = trunc_toward_zero(quotient);
  if (last_index < 0 ||
      last_index >= extended(std::numeric_limits<int>::max())) {
    return;
  }
  count = static_cast<int>(last_index) + 1;
  points.resize(static_cast<std::size_t>(count));
  point* const grid = points.data();
  const extended start = a;
  const extended spacing = h;
  // Each abscissa from its own index, so any cut of the range gives the same.
  const bool placed = for_pieces(
      pool, points.size(), parallel_policy::piece_items, monitor,
      [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
          grid[i].x = static_cast<double>(start + extended(i) * spacing);
          grid[i].y = 0;
        }
      });
  if (!placed) {
    count = 0;
    points = point_sequence();
  }
}
