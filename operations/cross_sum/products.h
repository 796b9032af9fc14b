#ifndef TABFUNC_OPERATIONS_CROSS_SUM_PRODUCTS_H_
#define TABFUNC_OPERATIONS_CROSS_SUM_PRODUCTS_H_

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "numeric/extended.h"

// What every engine of the fit's sum reads a double and a product by: a
// double's fields, the binade's bounds on m, and q, the product in units
// of the extended ulp of a binade, rounded as the extended sum rounds it,
// by the x87 unit or in integer arithmetic to the same bits.
namespace cross_sum_detail {

// The products may be rounded by the x87 unit itself: extended is x87
// long double, with an exponent range in which every scaled product below
// stays normal. Elsewhere (and when asked) integer arithmetic rounds them,
// to the same bits.
constexpr bool x87_products_here =
    std::is_same<extended, long double>::value &&
    std::numeric_limits<long double>::digits == 64 &&
    std::numeric_limits<long double>::min_exponent == -16381 &&
    std::numeric_limits<double>::digits == 53 &&
    std::numeric_limits<double>::min_exponent == -1021;

// The 64-bit significand of an extended value, leading bit written out.
inline std::uint64_t significand_bits(soft_extended v) {
  return v.significand();
}
inline std::uint64_t significand_bits(long double v) {
  // Only called where long double is the x87 format, whose significand
  // comes first.
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

// A double's fields, read and written directly: the library's frexp and
// ldexp cost more than a segment's join.
constexpr int fraction_bits = 52;
constexpr std::uint64_t implicit_bit = std::uint64_t{1} << fraction_bits;
constexpr std::uint64_t fraction_mask = implicit_bit - 1;
constexpr int exponent_bias = 1023;
constexpr std::uint64_t sign_bit = std::uint64_t{1} << 63;

using soft_extended_detail::bits_of;
using soft_extended_detail::double_of;

// A normal double as m * 2^(e - 52), m signed with 2^52 <= |m| < 2^53;
// false for zeros, subnormals, infinities and nan.
inline bool split_normal(double value, std::int64_t* m, int* e) {
  const std::uint64_t bits = bits_of(value);
  const auto biased = static_cast<int>(bits >> fraction_bits & 2047);
  if (biased == 0 || biased == 2047) return false;
  const auto magnitude =
      static_cast<std::int64_t>((bits & fraction_mask) | implicit_bit);
  *m = (bits & sign_bit) != 0 ? -magnitude : magnitude;
  *e = biased - exponent_bias;
  return true;
}

inline double join_normal(std::int64_t m, int e) {
  const std::uint64_t magnitude =
      m < 0 ? 0 - static_cast<std::uint64_t>(m) : static_cast<std::uint64_t>(m);
  return double_of((m < 0 ? sign_bit : 0) |
                   static_cast<std::uint64_t>(e + exponent_bias)
                       << fraction_bits |
                   (magnitude & fraction_mask));
}

inline int bit_length(std::uint64_t v) {
  return 64 - soft_extended_detail::leading_zeros(v);
}

// Inside a binade [2^e, 2^(e+1)) of one sign the sum is m * 2^(e-52). A
// step adds q, the product in units of the extended ulp 2^(e-63) rounded
// to an integer (the extended sum's rounding, as the sum is a multiple of
// that unit), then rounds m * 2048 + q to a multiple of 2048, ties to even
// m. With t = m + floor(q / 2048), the exact sum lies in [t, t + 1) units
// of 2^(e-52); while t keeps a unit of margin inside the binade the step
// stays in it. These are t's bounds for either sign.
constexpr std::int64_t positive_low = (std::int64_t{1} << 52) + 1;
constexpr std::int64_t positive_high = (std::int64_t{1} << 53) - 2;
constexpr std::int64_t negative_low = -((std::int64_t{1} << 53) - 2);
constexpr std::int64_t negative_high = -((std::int64_t{1} << 52) + 2);
// Products of at least 2^62 units leave every binade; below it llrint is
// defined and no sum overflows.
constexpr long double q_limit = 0x1p62L;

// Not thresholds but bounds of the stretches' exactness arguments (only
// the bits depend on them, never the time): their lanes decide a step
// from t = x * y / u where |t| < 2^50, and sum their steps in doubles,
// exact below 2^53, so that a call sums at most 2^50 in all; a row's sum
// is an int64, n steps of less than 2^bits each.
constexpr int stretch_product_bits = 49;
constexpr int stretch_lane_sum_bits = 50;
constexpr int stretch_row_sum_bits = 62;

#if defined(__SIZEOF_INT128__)
__extension__ using wide_integer = __int128;
#endif

// 2^(63-e) for every binade e of a double, -1100 <= e < 1100, made once:
// a table look-up is cheaper than building the power at each change of
// binade.
inline const long double* unit_powers() {
  static const std::vector<long double> powers = [] {
    std::vector<long double> table(2200);
    long double power = 1;
    for (int k = 0; k < 1163; ++k) power *= 2;  // 2^1163 = 2^(63 + 1100)
    for (long double& entry : table) {
      entry = power;
      power /= 2;
    }
    return table;
  }();
  return powers.data();
}

// 2^k as a double for -1100 <= k < 1100, made once, indexed from 2^0;
// an upper bound where k is out of double's normal range (2^-1022 below,
// inf above): it only ever bounds a product. Cheaper than std::ldexp at
// every change of binade.
inline const double* double_powers() {
  static const std::vector<double> powers = [] {
    std::vector<double> table(2200);
    for (std::size_t i = 0; i < table.size(); ++i) {
      const int k = static_cast<int>(i) - 1100;
      const int biased = std::clamp(k + exponent_bias, 1, 2047);
      table[i] = double_of(static_cast<std::uint64_t>(biased) << fraction_bits);
    }
    return table;
  }();
  return powers.data() + 1100;
}

// q by the x87 unit: x scaled to the unit, times y, rounded to extended
// (scaling by a power of two is exact and commutes with that rounding, as
// no scaled product leaves the normal range), then to an integer.
class x87_products {
 public:
  static constexpr bool x87 = true;
  x87_products(double x, const double* y)
      : x_(x), units_(unit_powers() + 1100), y_(y) {}
  void set_binade(int e) { scaled_ = x_ * units_[e]; }
  bool q(std::size_t i, std::int64_t* q) const {
    const long double product = scaled_ * static_cast<long double>(y_[i]);
    if (!(std::fabs(product) < q_limit)) return false;
    *q = std::llrint(product);
    return true;
  }
  // Where the caller knows |q| < 2^62.
  bool free_q(std::size_t i, std::int64_t* q) const {
    *q = std::llrint(scaled_ * static_cast<long double>(y_[i]));
    return true;
  }
#if defined(__SIZEOF_INT128__)
  // q of any size below 2^120; from 2^63 on the product is a whole number
  // (its ulp is at least 1) and converts exactly in two parts.
  bool wide_q(std::size_t i, wide_integer* q) const {
    const long double product = scaled_ * static_cast<long double>(y_[i]);
    if (std::fabs(product) < 0x1p63L) {
      *q = std::llrint(product);
      return true;
    }
    if (!(std::fabs(product) < 0x1p120L)) return false;
    // llrint, not a cast: a cast switches the unit's rounding mode, which
    // costs more than the rest. Both parts are exact.
    const std::int64_t high = std::llrint(product * 0x1p-60L);
    const std::int64_t low =
        std::llrint(product - static_cast<long double>(high) * 0x1p60L);
    *q = static_cast<wide_integer>(high) * (wide_integer{1} << 60) + low;
    return true;
  }
#endif

 private:
  long double x_;
  long double scaled_ = 0;
  // Taken once: the table's guard is not asked at every change of binade.
  const long double* units_;
  const double* y_;
};

// A finite double as m * 2^(e - 52) with 2^52 <= m < 2^53 (subnormals
// normalized; m is 0 for a zero), and its sign; kept as code = 2e + sign.
struct factor {
  std::uint64_t m;
  std::int32_t code;
};

inline factor factor_of(double value) {
  const std::uint64_t bits = bits_of(value);
  const auto sign = static_cast<std::int32_t>(bits >> 63);
  const auto biased = static_cast<int>(bits >> fraction_bits & 2047);
  std::uint64_t m = bits & fraction_mask;
  int e = biased - exponent_bias;
  if (biased != 0) {
    m |= implicit_bit;
  } else if (m != 0) {
    const int shift = fraction_bits + 1 - bit_length(m);
    m <<= shift;
    e = -1022 - shift;
  } else {
    e = 0;
  }
  return {m, 2 * e + sign};
}

// v / 2^s rounded to an integer, ties to even, for s from 1 to 63.
inline std::uint64_t round_shift(std::uint64_t v, int s) {
  const std::uint64_t kept = v >> s;
  const std::uint64_t rest = v & ((std::uint64_t{1} << s) - 1);
  // At most 2^(s+1) - 1: the shift gives the carry, 0 or 1.
  return kept + ((rest + (kept & 1) + (std::uint64_t{1} << (s - 1)) - 1) >> s);
}

// q in integer arithmetic, bit for bit the x87 unit's: the exact product
// of the significands (2^104 to 2^106) rounded to 64 bits, ties to even,
// then to the unit, ties to even again.
class integer_products {
 public:
  static constexpr bool x87 = false;
  integer_products(double x, const factor* y) : y_(y) {
    const factor f = factor_of(x);
    m_ = f.m;
    code_ = f.code;
  }
  void set_binade(int e) { base_ = e + 41 - (code_ >> 1); }
  bool q(std::size_t i, std::int64_t* q) const {
    const factor f = y_[i];
    if (f.m == 0 || m_ == 0) {
      *q = 0;
      return true;
    }
    const rounded_product p = round_product(f);
    const std::uint64_t rounded = p.bits;
    const int shift = p.shift;
    std::uint64_t magnitude = 0;
    if (p.carried) {
      // The product rounded up to 2^64 units.
      if (shift < 64) return false;
      magnitude = shift == 64 ? 1 : 0;
    } else if (shift < 2) {
      return false;
    } else if (shift < 64) {
      magnitude = round_shift(rounded, shift);
    } else if (shift == 64) {
      magnitude = rounded > sign_bit ? 1 : 0;
    }
    if (magnitude >= std::uint64_t{1} << 62) return false;
    const auto value = static_cast<std::int64_t>(magnitude);
    *q = ((f.code ^ code_) & 1) != 0 ? -value : value;
    return true;
  }
  bool free_q(std::size_t i, std::int64_t* q) const { return this->q(i, q); }
#if defined(__SIZEOF_INT128__)
  // q of any size below 2^120.
  bool wide_q(std::size_t i, wide_integer* q) const {
    std::int64_t narrow = 0;
    if (this->q(i, &narrow)) {
      *q = narrow;
      return true;
    }
    const factor f = y_[i];
    const rounded_product p = round_product(f);
    const int shift = p.shift;
    if (shift >= 2 || shift < -55) return false;
    wide_integer magnitude =
        p.carried ? wide_integer{1} << 64 : wide_integer{p.bits};
    if (shift == 1) {
      // One bit more to round, ties to even.
      const wide_integer half = magnitude & 1;
      magnitude = (magnitude >> 1) + (half & (magnitude >> 1));
    } else {
      magnitude <<= -shift;
    }
    *q = ((f.code ^ code_) & 1) != 0 ? -magnitude : magnitude;
    return true;
  }
#endif

 private:
  // The product of the significands rounded to 64 bits, ties to even: its
  // bits (0 where it carried out to 2^64), and how far to shift them right
  // to the unit.
  struct rounded_product {
    std::uint64_t bits;
    bool carried;
    int shift;
  };
  rounded_product round_product(const factor& f) const {
    const soft_extended_detail::wide product =
        soft_extended_detail::multiply_wide(m_, f.m);
    // 41 or 42 bits below the 64 that extended keeps.
    const int drop = 41 + static_cast<int>(product.hi >> 41);
    const std::uint64_t kept = product.hi << (64 - drop) | product.lo >> drop;
    const std::uint64_t rest = product.lo & ((std::uint64_t{1} << drop) - 1);
    const std::uint64_t rounded =
        kept +
        ((rest + (kept & 1) + (std::uint64_t{1} << (drop - 1)) - 1) >> drop);
    // >> of a negative value floors (arithmetic shift, as on every
    // compiler this builds with).
    return {rounded, rounded < kept, base_ - (f.code >> 1) - drop};
  }

  const factor* y_;
  std::uint64_t m_ = 0;
  std::int32_t code_ = 0;
  int base_ = 0;
};

// x * 2^k, where a double holds it exactly.
inline bool scaled_exactly(double x, int k, double* scaled) {
  *scaled = std::ldexp(x, k);
  return x == 0 || (std::isfinite(*scaled) &&
                    std::fabs(*scaled) >= std::numeric_limits<double>::min());
}

inline bool in_bounds(std::int64_t t, bool positive) {
  return positive ? t >= positive_low && t <= positive_high
                  : t >= negative_low && t <= negative_high;
}

}  // namespace cross_sum_detail

#endif  // TABFUNC_OPERATIONS_CROSS_SUM_PRODUCTS_H_
