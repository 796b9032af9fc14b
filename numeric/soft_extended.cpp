#include "numeric/soft_extended.h"

#include <cstdint>

namespace soft_extended_detail {

namespace {

constexpr std::uint64_t quiet_bit = std::uint64_t{1} << 62;

// The value x87 gives for an invalid operation (inf - inf, 0 * inf, 0 / 0).
constexpr soft_extended default_nan() {
  return soft_extended::from_bits(0xffff, 0xc000000000000000);
}

constexpr soft_extended infinity(bool negative) {
  return packed(negative, special_exponent, top_bit);
}

constexpr soft_extended zero(bool negative) { return packed(negative, 0, 0); }

constexpr bool is_zero(soft_extended v) {
  return v.biased_exponent() == 0 && v.significand() == 0;
}

constexpr bool is_infinite(soft_extended v) {
  return v.biased_exponent() == special_exponent && (v.significand() << 1) == 0;
}

constexpr soft_extended quieted(soft_extended v) {
  return soft_extended::from_bits(v.sign_exponent(),
                                  v.significand() | quiet_bit);
}

// x87's choice when an operand is a NaN: a quiet one before a signaling one,
// then the larger significand, then the positive one; the result is quiet.
soft_extended propagate_nan(soft_extended l, soft_extended r) {
  if (!is_nan(r)) return quieted(l);
  if (!is_nan(l)) return quieted(r);
  const bool l_quiet = (l.significand() & quiet_bit) != 0;
  const bool r_quiet = (r.significand() & quiet_bit) != 0;
  if (l_quiet != r_quiet) return l_quiet ? l : r;
  if (l.significand() != r.significand()) {
    return quieted(l.significand() > r.significand() ? l : r);
  }
  return quieted(l.negative() ? r : l);
}

struct unpacked {
  bool negative;
  int exponent;
  std::uint64_t significand;
};

// A finite value that is not zero, with its significand's top bit set; a
// denormal's exponent goes below 1.
unpacked normalized(soft_extended v) {
  int exponent = v.biased_exponent();
  std::uint64_t significand = v.significand();
  if (exponent == 0) {
    const int zeros = leading_zeros(significand);
    significand <<= zeros;
    exponent = 1 - zeros;
  }
  return {v.negative(), exponent, significand};
}

}  // namespace

soft_extended round_outside_range(bool negative, int exponent, std::uint64_t hi,
                                  std::uint64_t lo) {
  if (exponent > 0x7ffe) return infinity(negative);
  // Below the least normal exponent the value goes onto the denormals' grid
  // and is rounded once there.
  const int shift = 1 - exponent;
  std::uint64_t lost = 0;
  if (shift >= 128) {
    lost = hi | lo;
    hi = 0;
    lo = 0;
  } else if (shift >= 64) {
    lost = lo | (shift == 64 ? 0 : hi << (128 - shift));
    lo = shift == 64 ? hi : hi >> (shift - 64);
    hi = 0;
  } else {
    lost = lo << (64 - shift);
    lo = (lo >> shift) | (hi << (64 - shift));
    hi >>= shift;
  }
  if (lost != 0) lo |= 1;
  const bool up = (lo & top_bit) != 0 && ((lo << 1) != 0 || (hi & 1) != 0);
  // Rounding up may reach the least normal number.
  if (up) ++hi;
  return packed(negative, (hi & top_bit) != 0 ? 1 : 0, hi);
}

soft_extended add_special(soft_extended l, soft_extended r, bool subtract) {
  if (is_nan(l) || is_nan(r)) return propagate_nan(l, r);
  const bool r_negative = r.negative() != subtract;
  if (is_infinite(l)) {
    if (is_infinite(r) && l.negative() != r_negative) return default_nan();
    return l;
  }
  if (is_infinite(r)) return infinity(r_negative);
  if (is_zero(l)) {
    // -0 + -0 is -0; any other sum of zeros is +0.
    if (is_zero(r)) return zero(l.negative() && r_negative);
    return packed(r_negative, r.biased_exponent(), r.significand());
  }
  if (is_zero(r)) return l;
  const unpacked a = normalized(l);
  const unpacked b = normalized(r);
  return add_normalized(a.negative, a.exponent, a.significand, r_negative,
                        b.exponent, b.significand);
}

soft_extended multiply_special(soft_extended l, soft_extended r) {
  if (is_nan(l) || is_nan(r)) return propagate_nan(l, r);
  const bool negative = l.negative() != r.negative();
  if (is_infinite(l) || is_infinite(r)) {
    return is_zero(l) || is_zero(r) ? default_nan() : infinity(negative);
  }
  if (is_zero(l) || is_zero(r)) return zero(negative);
  const unpacked a = normalized(l);
  const unpacked b = normalized(r);
  return multiply_normalized(negative, a.exponent, a.significand, b.exponent,
                             b.significand);
}

soft_extended divide_special(soft_extended l, soft_extended r) {
  if (is_nan(l) || is_nan(r)) return propagate_nan(l, r);
  const bool negative = l.negative() != r.negative();
  if (is_infinite(l))
    return is_infinite(r) ? default_nan() : infinity(negative);
  if (is_infinite(r)) return zero(negative);
  if (is_zero(r)) return is_zero(l) ? default_nan() : infinity(negative);
  if (is_zero(l)) return zero(negative);
  const unpacked a = normalized(l);
  const unpacked b = normalized(r);
  return divide_normalized(negative, a.exponent, a.significand, b.exponent,
                           b.significand);
}

}  // namespace soft_extended_detail
