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

#endif  // TABFUNC_NUMERIC_EXTENDED_H_
