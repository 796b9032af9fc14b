#ifndef TABFUNC_NUMERIC_EXTENDED_H_
#define TABFUNC_NUMERIC_EXTENDED_H_

#include <cmath>
#include <limits>
#include <type_traits>

#include "numeric/soft_extended.h"

// The functions of an extended value that formulas call, by overload for
// either type, so that the code that computes names neither.
inline bool is_nan(long double v) { return std::isnan(v); }
inline bool is_finite(long double v) { return std::isfinite(v); }
inline long double absolute(long double v) { return std::fabs(v); }
/// Drops the fraction: -2.5 gives -2, -0.5 gives -0.
inline long double trunc_toward_zero(long double v) { return std::trunc(v); }

/// Whether long double is the x87 80-bit format, which sets the digits.
constexpr bool long_double_is_x87 =
    std::numeric_limits<long double>::digits == 64 &&
    std::numeric_limits<long double>::max_exponent == 16384 &&
    std::numeric_limits<long double>::min_exponent == -16381;

/// Every formula is evaluated in this type and rounded to double where a
/// value is stored: long double where it is the x87 format, the same format
/// in software elsewhere (and with TABFUNC_SOFT_EXTENDED), so that every
/// platform writes the same digits.
#if defined(TABFUNC_SOFT_EXTENDED)
using extended = soft_extended;
#else
using extended =
    std::conditional_t<long_double_is_x87, long double, soft_extended>;
#endif

/// l + r, l * r and a + i * h formed in extended and rounded to double, as
/// the sums, products and grid abscissae of stored values are kept; the
/// software type takes a double's shortcut where it gives the same bits.
inline double sum_to_double(double l, double r) {
  if constexpr (std::is_same_v<extended, long double>) {
    return static_cast<double>(static_cast<long double>(l) + r);
  } else {
    return soft_sum_to_double(l, r);
  }
}
inline double product_to_double(double l, double r) {
  if constexpr (std::is_same_v<extended, long double>) {
    return static_cast<double>(static_cast<long double>(l) * r);
  } else {
    return soft_product_to_double(l, r);
  }
}
inline double multiply_add_to_double(double a, double i, double h) {
  if constexpr (std::is_same_v<extended, long double>) {
    return static_cast<double>(static_cast<long double>(a) +
                               static_cast<long double>(i) * h);
  } else {
    return soft_multiply_add_to_double(a, i, h);
  }
}

/// The slope (y1 - y0) / (x1 - x0) and the point (x - x0) * slope + y0 of
/// a segment's line, formed in extended and rounded to double.
inline double slope_to_double(double x0, double y0, double x1, double y1) {
  if constexpr (std::is_same_v<extended, long double>) {
    using wide = long double;
    return static_cast<double>((wide{y1} - wide{y0}) / (wide{x1} - wide{x0}));
  } else {
    return soft_slope_to_double(x0, y0, x1, y1);
  }
}
inline double line_point_to_double(double x, double x0, double y0,
                                   double slope) {
  if constexpr (std::is_same_v<extended, long double>) {
    using wide = long double;
    return static_cast<double>((wide{x} - wide{x0}) * wide{slope} + wide{y0});
  } else {
    return soft_line_point_to_double(x, x0, y0, slope);
  }
}

#endif  // TABFUNC_NUMERIC_EXTENDED_H_
