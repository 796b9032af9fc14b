#include "table/func.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "threads/parallel_policy.h"
#include "threads/parallel_runs.h"
#include "threads/pieces.h"
#include "threads/thread_pool.h"

namespace {

// The power of two of a finite nonzero double's lowest set bit.
int lowest_bit_power(double v) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  const int field = static_cast<int>((bits >> 52) & 0x7ff);
  std::uint64_t significand = bits & ((std::uint64_t{1} << 52) - 1);
  int power = -1074;
  if (field != 0) {
    significand |= std::uint64_t{1} << 52;
    power = field - 1075;
  }
  for (; (significand & 1) == 0; significand >>= 1) ++power;
  return power;
}

// Whether every abscissa a + i * h of a grid of `count` points, and every
// i * h, is exact in double: all are multiples of the lower of a's and h's
// lowest bits, and none reaches 2^53 of those. Then double arithmetic gives
// the bits of the extended formula, at a fraction of the software type's
// cost.
bool abscissae_exact_in_double(double a, double h, std::size_t count) {
  if (!std::isfinite(a) || !std::isfinite(h) || h == 0) return false;
  int unit = lowest_bit_power(h);
  if (a != 0) unit = std::min(unit, lowest_bit_power(a));
  // Rounded in double, the bound may fall short by an ulp: a factor of two
  // to spare covers it.
  const double most = std::fabs(a) + static_cast<double>(count) * std::fabs(h);
  return unit < 900 && most <= std::ldexp(1.0, unit + 52);
}

}  // namespace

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
  if (parallel_policy::pieces(pool, points.size(),
                              parallel_policy::piece_items)) {
    advise_huge_storage(points);
  }
  point* const grid = points.data();
  const bool exact = abscissae_exact_in_double(a, h, points.size());
  // Each abscissa from its own index, so any cut of the range gives the same.
  const bool placed = for_pieces(
      pool, points.size(), parallel_policy::piece_items, monitor,
      &stage_runs::grid, [&](std::size_t begin, std::size_t end) {
        if (exact) {
          for (std::size_t i = begin; i < end; ++i) {
            grid[i].x = a + static_cast<double>(i) * h;
            grid[i].y = 0;
          }
          return;
        }
        for (std::size_t i = begin; i < end; ++i) {
          grid[i].x = multiply_add_to_double(a, static_cast<double>(i), h);
          grid[i].y = 0;
        }
      });
  if (!placed) {
    count = 0;
    points = point_sequence();
  }
}
