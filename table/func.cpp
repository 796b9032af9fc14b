#include "table/func.h"

#include <cmath>
#include <limits>

func::func() = default;

func::func(double first, double last, double step)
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
  for (int i = 0; i < count; ++i) {
    points[static_cast<std::size_t>(i)].x =
        static_cast<double>(extended(a) + extended(i) * extended(h));
  }
}
