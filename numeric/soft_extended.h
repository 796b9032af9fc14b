#ifndef TABFUNC_NUMERIC_SOFT_EXTENDED_H_
#define TABFUNC_NUMERIC_SOFT_EXTENDED_H_

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

/// The x87 80-bit format in software, bit for bit: a sign, a 15-bit biased
/// exponent and a 64-bit significand with its leading bit written out (so
/// also its denormals), every result rounded to nearest, ties to even, as
/// x87 arithmetic does at 64-bit precision. It has the operations tabfunc
/// evaluates in extended precision and no others.
class soft_extended;

namespace soft_extended_detail {

struct wide {
  std::uint64_t hi;
  std::uint64_t lo;
};

constexpr std::uint64_t top_bit = std::uint64_t{1} << 63;
constexpr int exponent_bias = 16383;
// Biased exponents: 0 for zero and denormals, 0x7fff for infinities and
// NaNs.
constexpr int special_exponent = 0x7fff;

constexpr int leading_zeros(std::uint64_t m) {
#if defined(__GNUC__)
  return m == 0 ? 64 : __builtin_clzll(m);
#else
  int zeros = 0;
  for (std::uint64_t bit = top_bit; bit != 0 && (m & bit) == 0; bit >>= 1) {
    ++zeros;
  }
  return zeros;
#endif
}

// The exact product from 32-bit halves; also tested against the wide type.
constexpr wide multiply_wide_portable(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t half = 0xffffffff;
  const std::uint64_t a0 = a & half;
  const std::uint64_t a1 = a >> 32;
  const std::uint64_t b0 = b & half;
  const std::uint64_t b1 = b >> 32;
  const std::uint64_t p00 = a0 * b0;
  const std::uint64_t p01 = a0 * b1;
  const std::uint64_t p10 = a1 * b0;
  const std::uint64_t middle = (p00 >> 32) + (p01 & half) + (p10 & half);
  return {a1 * b1 + (p01 >> 32) + (p10 >> 32) + (middle >> 32),
          (middle << 32) | (p00 & half)};
}

constexpr wide multiply_wide(std::uint64_t a, std::uint64_t b) {
#if defined(__SIZEOF_INT128__)
  __extension__ using u128 = unsigned __int128;
  const u128 product = u128{a} * b;
  return {static_cast<std::uint64_t>(product >> 64),
          static_cast<std::uint64_t>(product)};
#else
  return multiply_wide_portable(a, b);
#endif
}

// (hi, lo) / d for a divisor d with its top bit set and hi < d, from 32-bit
// digits (Knuth's algorithm D for two digits); also tested against the wide
// type.
constexpr std::uint64_t divide_wide_portable(std::uint64_t hi, std::uint64_t lo,
                                             std::uint64_t d,
                                             std::uint64_t* remainder) {
  constexpr std::uint64_t base = std::uint64_t{1} << 32;
  const std::uint64_t d1 = d >> 32;
  const std::uint64_t d0 = d & (base - 1);
  const std::uint64_t lo1 = lo >> 32;
  const std::uint64_t lo0 = lo & (base - 1);
  std::uint64_t q1 = hi / d1;
  std::uint64_t rest = hi - q1 * d1;
  while (q1 >= base || q1 * d0 > base * rest + lo1) {
    --q1;
    rest += d1;
    if (rest >= base) break;
  }
  // Below d, so the arithmetic modulo 2^64 is exact.
  const std::uint64_t middle = hi * base + lo1 - q1 * d;
  std::uint64_t q0 = middle / d1;
  rest = middle - q0 * d1;
  while (q0 >= base || q0 * d0 > base * rest + lo0) {
    --q0;
    rest += d1;
    if (rest >= base) break;
  }
  *remainder = middle * base + lo0 - q0 * d;
  return q1 * base + q0;
}

constexpr std::uint64_t divide_wide(std::uint64_t hi, std::uint64_t lo,
                                    std::uint64_t d, std::uint64_t* remainder) {
#if defined(__SIZEOF_INT128__)
  __extension__ using u128 = unsigned __int128;
  const u128 dividend = (u128{hi} << 64) | lo;
  *remainder = static_cast<std::uint64_t>(dividend % d);
  return static_cast<std::uint64_t>(dividend / d);
#else
  return divide_wide_portable(hi, lo, d, remainder);
#endif
}

// The builtin is constexpr in C++17 (g++ 11, clang 9, MSVC 19.27 and later),
// which std::bit_cast is not.
constexpr std::uint64_t bits_of(double value) {
  return __builtin_bit_cast(std::uint64_t, value);
}

constexpr double double_of(std::uint64_t bits) {
  return __builtin_bit_cast(double, bits);
}

}  // namespace soft_extended_detail

class soft_extended {
 public:
  /// +0.
  constexpr soft_extended() = default;
  // Implicit, as the conversions of long double are: formulas write
  // extended(a) + 1 and `extended n = count`.
  // Every integer is exact: the significand holds 64 bits.
  template <typename integer,
            std::enable_if_t<std::is_integral_v<integer>, int> = 0>
  constexpr soft_extended(integer value)  // NOLINT(google-explicit-constructor)
      : soft_extended(value < 0, magnitude(value)) {}
  constexpr soft_extended(double value);  // NOLINT(google-explicit-constructor)

  /// The value with this x87 encoding, which must be a valid one.
  static constexpr soft_extended from_bits(std::uint16_t sign_exponent,
                                           std::uint64_t significand) {
    soft_extended value;
    value.sign_exponent_ = sign_exponent;
    value.significand_ = significand;
    return value;
  }
  constexpr std::uint16_t sign_exponent() const { return sign_exponent_; }
  constexpr std::uint64_t significand() const { return significand_; }

  /// Rounded to nearest, ties to even, into double's range (subnormals,
  /// infinity) as static_cast<double> of an x87 long double.
  explicit constexpr operator double() const;
  /// Truncated toward zero; the value must be finite and in int's range.
  explicit constexpr operator int() const;

  friend constexpr soft_extended operator+(soft_extended l, soft_extended r);
  friend constexpr soft_extended operator-(soft_extended l, soft_extended r);
  friend constexpr soft_extended operator*(soft_extended l, soft_extended r);
  friend constexpr soft_extended operator/(soft_extended l, soft_extended r);
  friend constexpr soft_extended operator-(soft_extended v) {
    return from_bits(static_cast<std::uint16_t>(v.sign_exponent_ ^ 0x8000),
                     v.significand_);
  }
  constexpr soft_extended& operator+=(soft_extended r) {
    return *this = *this + r;
  }
  constexpr soft_extended& operator-=(soft_extended r) {
    return *this = *this - r;
  }
  constexpr soft_extended& operator*=(soft_extended r) {
    return *this = *this * r;
  }
  constexpr soft_extended& operator/=(soft_extended r) {
    return *this = *this / r;
  }

  constexpr bool negative() const { return (sign_exponent_ & 0x8000) != 0; }
  constexpr int biased_exponent() const { return sign_exponent_ & 0x7fff; }

 private:
  template <typename integer>
  static constexpr std::uint64_t magnitude(integer value) {
    if constexpr (std::is_signed_v<integer>) {
      const auto wide = static_cast<std::int64_t>(value);
      return wide < 0 ? 0 - static_cast<std::uint64_t>(wide)
                      : static_cast<std::uint64_t>(wide);
    } else {
      return static_cast<std::uint64_t>(value);
    }
  }
  constexpr soft_extended(bool negative, std::uint64_t magnitude);

  std::uint64_t significand_ = 0;
  std::uint16_t sign_exponent_ = 0;
};

namespace soft_extended_detail {

// Neither zero, nor denormal, nor infinite, nor NaN: the only operands of
// the inline paths.
constexpr bool is_normal(soft_extended v) {
  return static_cast<unsigned>(v.biased_exponent() - 1) < 0x7ffe;
}

constexpr soft_extended packed(bool negative, int exponent,
                               std::uint64_t significand) {
  return soft_extended::from_bits(
      static_cast<std::uint16_t>((negative ? 0x8000 : 0) | exponent),
      significand);
}

// What lies outside the normal exponent range, and the special operands.
soft_extended round_outside_range(bool negative, int exponent, std::uint64_t hi,
                                  std::uint64_t lo);
soft_extended add_special(soft_extended l, soft_extended r, bool subtract);
soft_extended multiply_special(soft_extended l, soft_extended r);
soft_extended divide_special(soft_extended l, soft_extended r);

// hi has its top bit set and is the leading part of the exact value; lo
// holds the bits below, its lowest one set if anything further was lost.
constexpr soft_extended round_pack(bool negative, int exponent,
                                   std::uint64_t hi, std::uint64_t lo) {
  if (exponent < 1 || exponent > 0x7ffe) {
    return round_outside_range(negative, exponent, hi, lo);
  }
  const std::uint64_t up = (lo >> 63) & ((lo << 1) != 0 ? 1 : hi);
  const std::uint64_t rounded = hi + (up & 1);
  if (rounded == 0) {
    if (++exponent > 0x7ffe) return packed(negative, special_exponent, top_bit);
    return packed(negative, exponent, top_bit);
  }
  return packed(negative, exponent, rounded);
}

// Both operands finite and not zero, significands with their top bit set
// (a denormal's exponent then below 1).
constexpr soft_extended add_normalized(bool l_negative, int l_exponent,
                                       std::uint64_t l_significand,
                                       bool r_negative, int r_exponent,
                                       std::uint64_t r_significand) {
  if (l_exponent < r_exponent ||
      (l_exponent == r_exponent && l_significand < r_significand)) {
    return add_normalized(r_negative, r_exponent, r_significand, l_negative,
                          l_exponent, l_significand);
  }
  // The smaller operand aligned to the larger one's leading bit; what falls
  // below 128 bits leaves its trace in the lowest bit.
  const int gap = l_exponent - r_exponent;
  std::uint64_t small_hi = 0;
  std::uint64_t small_lo = 0;
  if (gap == 0) {
    small_hi = r_significand;
  } else if (gap < 64) {
    small_hi = r_significand >> gap;
    small_lo = r_significand << (64 - gap);
  } else if (gap == 64) {
    small_lo = r_significand;
  } else if (gap < 128) {
    small_lo = (r_significand >> (gap - 64)) |
               static_cast<std::uint64_t>((r_significand << (128 - gap)) != 0);
  } else {
    small_lo = 1;
  }
  int exponent = l_exponent;
  if (l_negative == r_negative) {
    std::uint64_t hi = l_significand + small_hi;
    std::uint64_t lo = small_lo;
    if (hi < l_significand) {
      lo = (lo >> 1) | (hi << 63) | (lo & 1);
      hi = (hi >> 1) | top_bit;
      ++exponent;
    }
    return round_pack(l_negative, exponent, hi, lo);
  }
  std::uint64_t lo = 0 - small_lo;
  std::uint64_t hi = l_significand - small_hi - (small_lo != 0 ? 1 : 0);
  // Exact cancellation is +0 when rounding to nearest.
  if (hi == 0 && lo == 0) return soft_extended();
  if (hi == 0) {
    hi = lo;
    lo = 0;
    exponent -= 64;
  }
  const int shift = leading_zeros(hi);
  if (shift != 0) {
    hi = (hi << shift) | (lo >> (64 - shift));
    lo <<= shift;
    exponent -= shift;
  }
  return round_pack(l_negative, exponent, hi, lo);
}

constexpr soft_extended multiply_normalized(bool negative, int l_exponent,
                                            std::uint64_t l_significand,
                                            int r_exponent,
                                            std::uint64_t r_significand) {
  wide product = multiply_wide(l_significand, r_significand);
  int exponent = l_exponent + r_exponent - exponent_bias + 1;
  if ((product.hi & top_bit) == 0) {
    product.hi = (product.hi << 1) | (product.lo >> 63);
    product.lo <<= 1;
    --exponent;
  }
  return round_pack(negative, exponent, product.hi, product.lo);
}

constexpr soft_extended divide_normalized(bool negative, int l_exponent,
                                          std::uint64_t l_significand,
                                          int r_exponent,
                                          std::uint64_t r_significand) {
  // The dividend is placed so that the quotient has exactly 64 bits.
  int exponent = l_exponent - r_exponent + exponent_bias;
  std::uint64_t hi = l_significand >> 1;
  std::uint64_t lo = l_significand << 63;
  if (l_significand < r_significand) {
    hi = l_significand;
    lo = 0;
    --exponent;
  }
  std::uint64_t remainder = 0;
  const std::uint64_t quotient = divide_wide(hi, lo, r_significand, &remainder);
  // Only the remainder's place against half the divisor counts.
  std::uint64_t below = 0;
  if (remainder != 0) {
    const std::uint64_t other = r_significand - remainder;
    below = remainder > other    ? 0xc000000000000000
            : remainder == other ? top_bit
                                 : 0x4000000000000000;
  }
  return round_pack(negative, exponent, quotient, below);
}

}  // namespace soft_extended_detail

constexpr soft_extended::soft_extended(bool negative, std::uint64_t magnitude) {
  if (magnitude == 0) return;
  const int zeros = soft_extended_detail::leading_zeros(magnitude);
  significand_ = magnitude << zeros;
  sign_exponent_ = static_cast<std::uint16_t>(
      (negative ? 0x8000 : 0) |
      (soft_extended_detail::exponent_bias + 63 - zeros));
}

constexpr soft_extended::soft_extended(double value) {
  using namespace soft_extended_detail;
  const std::uint64_t bits = bits_of(value);
  const int sign = (bits >> 63) != 0 ? 0x8000 : 0;
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  int exponent = 0;
  if (biased == 0x7ff) {
    exponent = special_exponent;
    // A signaling NaN arrives quiet, as x87 loads it.
    significand_ =
        top_bit | (fraction != 0 ? std::uint64_t{1} << 62 : 0) | fraction << 11;
  } else if (biased != 0) {
    exponent = biased - 1023 + exponent_bias;
    significand_ = top_bit | fraction << 11;
  } else if (fraction != 0) {
    const int zeros = leading_zeros(fraction);
    exponent = -1074 + 63 - zeros + exponent_bias;
    significand_ = fraction << zeros;
  }
  sign_exponent_ = static_cast<std::uint16_t>(sign | exponent);
}

constexpr soft_extended::operator double() const {
  using namespace soft_extended_detail;
  const std::uint64_t sign = negative() ? top_bit : 0;
  const int biased = biased_exponent();
  if (biased == special_exponent) {
    if ((significand_ << 1) == 0) return double_of(sign | 0x7ff0000000000000);
    return double_of(sign | 0x7ff8000000000000 |
                     ((significand_ >> 11) & 0x000fffffffffffff));
  }
  const int exponent = biased - exponent_bias;
  // Also every x87 denormal, far below half the least double.
  if (exponent < -1075 || significand_ == 0) return double_of(sign);
  if (exponent > 1023) return double_of(sign | 0x7ff0000000000000);
  if (exponent >= -1022) {
    const std::uint64_t kept = significand_ >> 11;
    const bool up = (significand_ & 0x400) != 0 &&
                    ((significand_ & 0x3ff) != 0 || (kept & 1) != 0);
    // The leading bit lands in the exponent field, and a carry out of the
    // significand moves it on (to infinity past the largest double).
    return double_of(sign +
                     (static_cast<std::uint64_t>(exponent + 1022) << 52) +
                     kept + (up ? 1 : 0));
  }
  // A subnormal double, or 0 or the least one.
  const int shift = -1011 - exponent;
  const std::uint64_t kept = shift == 64 ? 0 : significand_ >> shift;
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  const bool up = (significand_ & half) != 0 &&
                  ((significand_ & (half - 1)) != 0 || (kept & 1) != 0);
  return double_of(sign | (kept + (up ? 1 : 0)));
}

constexpr soft_extended::operator int() const {
  const int exponent = biased_exponent() - soft_extended_detail::exponent_bias;
  if (exponent < 0) return 0;
  if (exponent > 31) return std::numeric_limits<int>::min();
  const std::uint64_t magnitude = significand_ >> (63 - exponent);
  if (negative()) {
    return magnitude > std::uint64_t{1} << 31
               ? std::numeric_limits<int>::min()
               : static_cast<int>(-static_cast<std::int64_t>(magnitude));
  }
  return magnitude > 0x7fffffff ? std::numeric_limits<int>::min()
                                : static_cast<int>(magnitude);
}

constexpr soft_extended operator+(soft_extended l, soft_extended r) {
  using namespace soft_extended_detail;
  if (!is_normal(l) || !is_normal(r)) return add_special(l, r, false);
  return add_normalized(l.negative(), l.biased_exponent(), l.significand_,
                        r.negative(), r.biased_exponent(), r.significand_);
}

constexpr soft_extended operator-(soft_extended l, soft_extended r) {
  using namespace soft_extended_detail;
  if (!is_normal(l) || !is_normal(r)) return add_special(l, r, true);
  return add_normalized(l.negative(), l.biased_exponent(), l.significand_,
                        !r.negative(), r.biased_exponent(), r.significand_);
}

constexpr soft_extended operator*(soft_extended l, soft_extended r) {
  using namespace soft_extended_detail;
  if (!is_normal(l) || !is_normal(r)) return multiply_special(l, r);
  return multiply_normalized(l.negative() != r.negative(), l.biased_exponent(),
                             l.significand_, r.biased_exponent(),
                             r.significand_);
}

constexpr soft_extended operator/(soft_extended l, soft_extended r) {
  using namespace soft_extended_detail;
  if (!is_normal(l) || !is_normal(r)) return divide_special(l, r);
  return divide_normalized(l.negative() != r.negative(), l.biased_exponent(),
                           l.significand_, r.biased_exponent(), r.significand_);
}

constexpr bool is_nan(soft_extended v) {
  return v.biased_exponent() == soft_extended_detail::special_exponent &&
         (v.significand() << 1) != 0;
}

constexpr bool is_finite(soft_extended v) {
  return v.biased_exponent() != soft_extended_detail::special_exponent;
}

constexpr soft_extended absolute(soft_extended v) {
  return soft_extended::from_bits(
      static_cast<std::uint16_t>(v.sign_exponent() & 0x7fff), v.significand());
}

/// Drops the fraction: -2.5 gives -2, -0.5 gives -0; infinities and NaNs
/// stay as they are.
constexpr soft_extended trunc_toward_zero(soft_extended v) {
  const int exponent =
      v.biased_exponent() - soft_extended_detail::exponent_bias;
  if (!is_finite(v) || exponent >= 63) return v;
  if (exponent < 0)
    return soft_extended::from_bits(
        static_cast<std::uint16_t>(v.sign_exponent() & 0x8000), 0);
  const std::uint64_t fraction = (std::uint64_t{1} << (63 - exponent)) - 1;
  return soft_extended::from_bits(v.sign_exponent(),
                                  v.significand() & ~fraction);
}

namespace soft_extended_detail {

// -1, 0 or 1 as l is below, equal to or above r; 2 when either is a NaN.
constexpr int compare(soft_extended l, soft_extended r) {
  if (is_nan(l) || is_nan(r)) return 2;
  const bool l_zero = l.biased_exponent() == 0 && l.significand() == 0;
  const bool r_zero = r.biased_exponent() == 0 && r.significand() == 0;
  if (l_zero && r_zero) return 0;
  if (l.negative() != r.negative()) return l.negative() ? -1 : 1;
  int order = 0;
  if (l.biased_exponent() != r.biased_exponent()) {
    order = l.biased_exponent() < r.biased_exponent() ? -1 : 1;
  } else if (l.significand() != r.significand()) {
    order = l.significand() < r.significand() ? -1 : 1;
  }
  return l.negative() ? -order : order;
}

}  // namespace soft_extended_detail

constexpr bool operator==(soft_extended l, soft_extended r) {
  return soft_extended_detail::compare(l, r) == 0;
}
constexpr bool operator!=(soft_extended l, soft_extended r) {
  return soft_extended_detail::compare(l, r) != 0;
}
constexpr bool operator<(soft_extended l, soft_extended r) {
  return soft_extended_detail::compare(l, r) == -1;
}
constexpr bool operator>(soft_extended l, soft_extended r) {
  return soft_extended_detail::compare(l, r) == 1;
}
constexpr bool operator<=(soft_extended l, soft_extended r) {
  const int order = soft_extended_detail::compare(l, r);
  return order == -1 || order == 0;
}
constexpr bool operator>=(soft_extended l, soft_extended r) {
  const int order = soft_extended_detail::compare(l, r);
  return order == 1 || order == 0;
}

namespace soft_extended_detail {

// Whether the double s, with the exact result s + e, is also that result
// rounded to 64 bits and then to double. The first rounding can change the
// second only by landing on a midpoint between two doubles: half of s's
// unit away, or a quarter below a power of two. An extended unit is 2^-11
// of s's, so an |e| more than 2^-12 units from both stays on s's side; an
// e known only to a few units of its last place needs twice that margin.
// Zeros, subnormals, the edges of the range, infinities and NaNs (whose
// comparisons fail) are left to the software type.
inline bool decided_in_double(double s, double e, double margin_units) {
  const double size = std::fabs(s);
  const double unit = double_of(bits_of(size) & 0x7ff0000000000000) * 0x1p-52;
  const double error = std::fabs(e);
  const double margin = unit * margin_units;
  // Without branches on the error's sign, which no predictor can guess.
  return static_cast<int>(size >= 0x1p-960) &
         static_cast<int>(size < 0x1p1020) &
         static_cast<int>(std::fabs(error - unit * 0.5) > margin) &
         static_cast<int>(std::fabs(error - unit * 0.25) > margin);
}
constexpr double exact_margin = 0x1p-12;
constexpr double rounded_margin = 0x1p-11;

// The two-sum and two-product need every double operation rounded to
// double, not held wider (as x87 arithmetic on doubles may).
constexpr bool doubles_round_alone = FLT_EVAL_METHOD == 0;

// Operands whose sums, products and quotients, and the errors of those,
// stay normal and finite: the two-sum and two-product below are exact.
inline bool moderate(double v) {
  if (!doubles_round_alone) return false;
  const double size = std::fabs(v);
  return static_cast<int>(size == 0) | (static_cast<int>(size >= 0x1p-400) &
                                        static_cast<int>(size < 0x1p400));
}

// The exact error of the double sum s = l + r (Knuth's two-sum).
inline double sum_error(double l, double r, double s) {
  const double r_part = s - l;
  return (l - (s - r_part)) + (r - r_part);
}

// The exact error of the double product p = l * r (Dekker's two-product,
// which needs no fused multiply-add).
inline double product_error(double l, double r, double p) {
  constexpr double splitter = 134217729.0;  // 2^27 + 1
  const double l_scaled = splitter * l;
  const double l_high = l_scaled - (l_scaled - l);
  const double l_low = l - l_high;
  const double r_scaled = splitter * r;
  const double r_high = r_scaled - (r_scaled - r);
  const double r_low = r - r_high;
  return ((l_high * r_high - p) + l_high * r_low + l_low * r_high) +
         l_low * r_low;
}

// Whether s + e, moved by at most `slack` either way, rounds to s in
// double: within half of s's unit of it, or, toward zero from a power of
// two (below which the doubles lie twice as close), within a quarter.
// Zeros, subnormals, the edges of the range, infinities and NaNs are left
// to the software type.
inline bool rounds_to(double s, double e, double slack) {
  const double size = std::fabs(s);
  const std::uint64_t bits = bits_of(size);
  const double unit = double_of(bits & 0x7ff0000000000000) * 0x1p-52;
  const double below =
      (bits & 0x000fffffffffffff) == 0 ? unit * 0.25 : unit * 0.5;
  // e measured away from zero, so that one test serves either sign.
  const double away = std::copysign(1.0, s) * e;
  return static_cast<int>(size >= 0x1p-960) &
         static_cast<int>(size < 0x1p1020) &
         static_cast<int>(away + slack < unit * 0.5) &
         static_cast<int>(away - slack > -below);
}

// Whether l - r, stored in *difference, is exact in double and moderate:
// the software type would then hold the same value.
inline bool exact_difference(double l, double r, double* difference) {
  *difference = l - r;
  return static_cast<int>(moderate(l)) & static_cast<int>(moderate(r)) &
         static_cast<int>(moderate(*difference)) &
         static_cast<int>(sum_error(l, -r, *difference) == 0);
}

// Whether v, moderate as exact_difference makes it, is a power of two: a
// quotient or product by it is exact wherever the result stays normal.
inline bool power_of_two(double v) {
  return v != 0 && (bits_of(v) & 0x000fffffffffffff) == 0;
}

// Whether such a result is a normal double: a subnormal one was rounded
// once more, and a NaN's payload is the software type's to give.
inline bool stays_normal(double v) {
  const double size = std::fabs(v);
  return static_cast<int>(size > 0x1p-1022) & static_cast<int>(size < 0x1p1023);
}

}  // namespace soft_extended_detail

// Sums, products, quotients and the line of a segment formed from doubles
// in the software type and rounded to double, the same bits as
// double(soft_extended(l) + r) and its kin: the double result wherever its
// exact error shows that rounding to 64 bits first cannot change it, the
// software type elsewhere.

inline double soft_sum_to_double(double l, double r) {
  using namespace soft_extended_detail;
  const double s = l + r;
  if (static_cast<int>(moderate(l)) & static_cast<int>(moderate(r)) &&
      decided_in_double(s, sum_error(l, r, s), exact_margin)) {
    return s;
  }
  return static_cast<double>(soft_extended(l) + soft_extended(r));
}

inline double soft_product_to_double(double l, double r) {
  using namespace soft_extended_detail;
  const double p = l * r;
  if (static_cast<int>(moderate(l)) & static_cast<int>(moderate(r)) &&
      decided_in_double(p, product_error(l, r, p), exact_margin)) {
    return p;
  }
  return static_cast<double>(soft_extended(l) * soft_extended(r));
}

/// double(soft_extended(a) + soft_extended(i) * h). The exact result is
/// s + e, with s = a + p, p = i * h, and e the exact errors of that sum and
/// that product added (rounded, to 2^-53 of e); the software type's two
/// roundings to 64 bits, of the product and of the sum, move it by less
/// than 2^-63 of |p| + |s| + |e|. Where it rounds to s even so, s is the
/// answer.
inline double soft_multiply_add_to_double(double a, double i, double h) {
  using namespace soft_extended_detail;
  const double p = i * h;
  if (static_cast<int>(moderate(i)) & static_cast<int>(moderate(h))) {
    const double s = a + p;
    const double e = sum_error(a, p, s) + product_error(i, h, p);
    const double slack =
        (std::fabs(p) + std::fabs(s) + std::fabs(e)) * 0x1p-62 +
        std::fabs(e) * 0x1p-52;
    if (rounds_to(s, e, slack)) return s;
  }
  return static_cast<double>(soft_extended(a) +
                             soft_extended(i) * soft_extended(h));
}

/// double((soft_extended(y1) - y0) / (soft_extended(x1) - x0)). Where both
/// differences are exact in double, the remainder dy - q * dx of the double
/// quotient q is exact too, and the quotient's error is that over dx to
/// within an ulp. Where dx is a power of two (as between neighbours of a
/// whole-number grid) the quotient of the rounded difference is exact, so
/// only the difference is rounded: the sum's shortcut, scaled.
inline double soft_slope_to_double(double x0, double y0, double x1, double y1) {
  using namespace soft_extended_detail;
  double dy = 0;
  double dx = 0;
  const bool exact_dx = exact_difference(x1, x0, &dx) && dx != 0;
  if (exact_dx && power_of_two(dx)) {
    const double difference = soft_sum_to_double(y1, -y0);
    const double q = difference / dx;
    if (difference == 0 || stays_normal(q)) return q;
  }
  if (static_cast<int>(exact_difference(y1, y0, &dy)) &
      static_cast<int>(exact_dx)) {
    const double q = dy / dx;
    if (dy == 0) return q;
    const double p = q * dx;
    if (moderate(q) &&
        decided_in_double(q, ((dy - p) - product_error(q, dx, p)) / dx,
                          rounded_margin)) {
      return q;
    }
  }
  return static_cast<double>((soft_extended(y1) - soft_extended(y0)) /
                             (soft_extended(x1) - soft_extended(x0)));
}

/// double((soft_extended(x) - x0) * slope + y0), a point of a segment's
/// line. Where dx is a power of two (a midpoint of a whole-number grid) the
/// product is exact in double unless it leaves the normal range, and only
/// the sum is rounded.
inline double soft_line_point_to_double(double x, double x0, double y0,
                                        double slope) {
  using namespace soft_extended_detail;
  double dx = 0;
  if (exact_difference(x, x0, &dx)) {
    const double p = dx * slope;
    if (power_of_two(dx) && (slope == 0 || stays_normal(p))) {
      return soft_sum_to_double(y0, p);
    }
    return soft_multiply_add_to_double(y0, dx, slope);
  }
  return static_cast<double>((soft_extended(x) - soft_extended(x0)) *
                                 soft_extended(slope) +
                             soft_extended(y0));
}

/// The limits of the x87 format, which the software type has.
namespace std {
template <>
class numeric_limits<soft_extended> {
 public:
  static constexpr bool is_specialized = true;
  static constexpr bool is_signed = true;
  static constexpr bool is_integer = false;
  static constexpr bool is_exact = false;
  static constexpr bool has_infinity = true;
  static constexpr bool has_quiet_NaN = true;
  static constexpr int radix = 2;
  static constexpr int digits = 64;
  static constexpr int min_exponent = -16381;
  static constexpr int max_exponent = 16384;
  static constexpr float_round_style round_style = round_to_nearest;
  static constexpr soft_extended infinity() {
    return soft_extended::from_bits(0x7fff, soft_extended_detail::top_bit);
  }
  static constexpr soft_extended quiet_NaN() {
    return soft_extended::from_bits(0x7fff, 0xc000000000000000);
  }
  static constexpr soft_extended max() {
    return soft_extended::from_bits(0x7ffe, ~std::uint64_t{0});
  }
  static constexpr soft_extended lowest() {
    return soft_extended::from_bits(0xfffe, ~std::uint64_t{0});
  }
  static constexpr soft_extended min() {
    return soft_extended::from_bits(1, soft_extended_detail::top_bit);
  }
  static constexpr soft_extended denorm_min() {
    return soft_extended::from_bits(0, 1);
  }
  static constexpr soft_extended epsilon() {
    return soft_extended::from_bits(0x3fff - 63, soft_extended_detail::top_bit);
  }
};
}  // namespace std

#endif  // TABFUNC_NUMERIC_SOFT_EXTENDED_H_
