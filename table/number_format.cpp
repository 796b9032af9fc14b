#include "table/number_format.h"

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>
#include <type_traits>

#include "table/func.h"

namespace {

// The scaling below is exact enough only with a 64-bit significand, which
// extended has on every platform (in software where long double lacks it).
static_assert(std::numeric_limits<extended>::digits == 64,
              "the number writer's scaling needs a 64-bit significand");

// Decimal exponents of the scale factor 10^(5-k) for every double, with a
// few to spare: k runs from -324 (the smallest subnormal) to 308.
constexpr int lowest_power = -310;
constexpr int highest_power = 330;

struct power_table {
  extended value[highest_power - lowest_power + 1];
};

// 10^q is exact up to q = 27 (5^27 < 2^64); beyond, 10^q = (10^27)^j * 10^r
// takes at most 12 roundings, and 10^-q one more for the reciprocal.
constexpr power_table make_powers() {
  power_table table{};
  extended exact[28] = {};
  exact[0] = 1;
  for (int i = 1; i < 28; ++i) exact[i] = exact[i - 1] * 10;
  for (int q = 0; q <= highest_power; ++q) {
    extended power = 1;
    for (int j = 0; j < q / 27; ++j) power *= exact[27];
    power *= exact[q % 27];
    table.value[q - lowest_power] = power;
    if (-q >= lowest_power) table.value[-q - lowest_power] = 1 / power;
  }
  return table;
}

constexpr power_table powers = make_powers();

// The scaled value carries at most 15 roundings of 2^-64 each (a power from
// the table, the product, the division by 10), below 2^-40 at its size
// (under 10^6 < 2^20). Within this distance of a half its rounding is not
// trusted.
constexpr extended near_half = extended(0.5) - extended(0x1p-32);

constexpr std::uint64_t power_of_five(int t) {
  std::uint64_t power = 1;
  for (int i = 0; i < t; ++i) power *= 5;
  return power;
}

// m is not 0.
int trailing_zero_bits(std::uint64_t m) {
#if defined(__GNUC__)
  return __builtin_ctzll(m);
#else
  int zeros = 0;
  for (; (m & 1) == 0; m >>= 1) ++zeros;
  return zeros;
#endif
}

// Whether m * 2^e * 10^q lies exactly halfway between two integers; then
// *digits is the even one. Twice the value, m * 5^q * 2^(e+1+q), is then an
// odd integer: for q < 0, 5^-q divides m (so q >= -22, as m < 2^53); for
// q > 9, 5^q would have to divide an odd number below 2 * 10^6.
bool is_exact_tie(std::uint64_t m, int e, int q, std::uint32_t* digits) {
  if (q > 9 || q < -22) return false;
  if (q < 0) {
    const std::uint64_t divisor = power_of_five(-q);
    if (m % divisor != 0) return false;
    m /= divisor;
  }
  const int shift = e + 1 + q;
  if (shift > 0 || trailing_zero_bits(m) != -shift) return false;
  std::uint64_t twice = m >> -shift;
  if (q > 0) twice *= power_of_five(q);
  const std::uint64_t below = (twice - 1) / 2;
  assert(below >= 99999 && below <= 999999);
  *digits = static_cast<std::uint32_t>(below + (below & 1));
  return true;
}

// The value m * 2^e times 10^(5-k), rounded to an integer (ties to even)
// in *digits, with k raised by one where that product reaches 10^6. False
// where the scaling cannot tell on which side of a half the product lies.
template <typename extended_type>
bool round_to_six_digits(double value, std::uint64_t m, int e, int* decimal,
                         std::uint32_t* digits) {
  int k = *decimal;
  if constexpr (std::is_same_v<extended_type, soft_extended>) {
    // The software type's arithmetic costs several times the hardware's,
    // and the table's power needs none of it: its significand times the
    // double's, exact in 128 bits, is the scaled value but for the power's
    // own error. That is at most 13 roundings of 2^-64, below 2^-39 at its
    // size (under 2 * 10^6 < 2^21), well inside the 2^-32 trusted below.
    static_cast<void>(value);
    const int zeros = soft_extended_detail::leading_zeros(m);
    const std::uint64_t top = m << zeros;
    for (;;) {
      const extended_type& power = powers.value[5 - k - lowest_power];
      const soft_extended_detail::wide product =
          soft_extended_detail::multiply_wide(top, power.significand());
      // The product has its top bit at 127 or 126; the scaled value is
      // product / 2^shift, so its integer part lies in the high word.
      const int shift =
          63 - (e - zeros) -
          (power.biased_exponent() - soft_extended_detail::exponent_bias);
      assert(shift > 64 + 32 && shift < 128);
      const int fraction_bits = shift - 64;
      const std::uint64_t whole = product.hi >> fraction_bits;
      if (whole >= 1000000) {
        ++k;
        continue;
      }
      // The fraction in units of 2^-fraction_bits, less the low word's
      // part of one unit.
      const std::uint64_t fraction =
          product.hi & ((std::uint64_t{1} << fraction_bits) - 1);
      const std::uint64_t half = std::uint64_t{1} << (fraction_bits - 1);
      const std::uint64_t margin = std::uint64_t{1} << (fraction_bits - 32);
      *decimal = k;
      if (fraction + margin >= half && fraction < half + margin) {
        return is_exact_tie(m, e, 5 - k, digits);
      }
      *digits = static_cast<std::uint32_t>(whole + (fraction >= half ? 1 : 0));
      return true;
    }
  } else {
    extended scaled =
        extended(std::fabs(value)) * powers.value[5 - k - lowest_power];
    if (scaled >= 1000000) {
      scaled /= 10;
      ++k;
    }
    // Adding 2^63 leaves no fraction bit: the sum rounds to an integer.
    const extended rounded = (scaled + extended(0x1p63)) - extended(0x1p63);
    const extended off = scaled - rounded;
    if (off > near_half || off < -near_half) {
      if (!is_exact_tie(m, e, 5 - k, digits)) return false;
    } else {
      *digits = static_cast<std::uint32_t>(static_cast<double>(rounded));
    }
    *decimal = k;
    return true;
  }
}

constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536"
    "37383940414243444546474849505152535455565758596061626364656667686970717273"
    "74757677787980818283848586878889909192939495969798"
    "99";

// The two digits of 0..99.
const char* pair_text(std::uint32_t pair) {
  return digit_pairs + 2 * static_cast<std::size_t>(pair);
}

void write_pair(char* out, std::uint32_t pair) {
  std::memcpy(out, pair_text(pair), 2);
}

// Six digits (the first not 0) as they lie in memory, then filler. Parts of
// them are stored as whole 8-byte blocks: the caller's room holds them, and
// only the digits shown are kept.
class digit_block {
 public:
  explicit digit_block(std::uint32_t digits) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Held in a register: the pieces are shifted out, never read back from
    // memory, where a wide load of several narrow stores stalls.
    std::uint16_t pair[3];
    std::memcpy(&pair[0], pair_text(digits / 10000), 2);
    std::memcpy(&pair[1], pair_text(digits / 100 % 100), 2);
    std::memcpy(&pair[2], pair_text(digits % 100), 2);
    word_ = std::uint64_t{pair[0]} | std::uint64_t{pair[1]} << 16 |
            std::uint64_t{pair[2]} << 32;
#else
    write_pair(text_, digits / 10000);
    write_pair(text_ + 2, digits / 100 % 100);
    write_pair(text_ + 4, digits % 100);
#endif
    shown_ = 6;
    while (digit(shown_ - 1) == '0') --shown_;
  }

  // Digits up to the last that is not 0.
  std::size_t shown() const { return shown_; }

  char digit(std::size_t i) const {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return static_cast<char>((word_ >> (8 * i)) & 0xff);
#else
    return text_[i];
#endif
  }

  // Writes 8 bytes at out: the digits from `skip` (0 to 6) on, then filler.
  void store(char* out, std::size_t skip) const {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const std::uint64_t rest = word_ >> (8 * skip);
    std::memcpy(out, &rest, 8);
#else
    std::memcpy(out, text_ + skip, 8);
#endif
  }

 private:
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::uint64_t word_;
#else
  char text_[16] = {};
#endif
  std::size_t shown_;
};

// The text of digits (six of them, the first not 0) times 10^(k-5).
char* write_digits(bool negative, std::uint32_t digits, int k, char* out) {
  const digit_block block(digits);
  const std::size_t shown = block.shown();
  if (negative) *out++ = '-';
  if (k >= 0 && k <= 5) {
    const std::size_t whole = static_cast<std::size_t>(k) + 1;
    block.store(out, 0);
    out += whole;
    if (shown > whole) {
      *out++ = '.';
      block.store(out, whole);
      out += shown - whole;
    }
    return out;
  }
  if (k < 0 && k >= -4) {
    *out++ = '0';
    *out++ = '.';
    for (int i = -1; i > k; --i) *out++ = '0';
    block.store(out, 0);
    return out + shown;
  }
  *out++ = block.digit(0);
  if (shown > 1) {
    *out++ = '.';
    block.store(out, 1);
    out += shown - 1;
  }
  *out++ = 'e';
  *out++ = k < 0 ? '-' : '+';
  const std::uint32_t exponent = static_cast<std::uint32_t>(k < 0 ? -k : k);
  *out++ = static_cast<char>('0' + exponent / 100);
  write_pair(out, exponent % 100);
  return out + 2;
}

}  // namespace

char* format_number(double value, char* out) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const bool negative = (bits >> 63) != 0;
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  if (biased == 0x7ff) {
    const char* text = fraction != 0 ? "nan" : negative ? "-inf" : "inf";
    const std::size_t length = std::strlen(text);
    std::memcpy(out, text, length);
    return out + length;
  }
  if (biased == 0 && fraction == 0) {
    if (negative) *out++ = '-';
    *out++ = '0';
    return out;
  }

  // The value is m * 2^e, and 2^binary <= value < 2^(binary + 1).
  std::uint64_t m = fraction;
  int e = -1074;
  int binary = -1075;
  if (biased != 0) {
    m |= std::uint64_t{1} << 52;
    e = biased - 1075;
    binary = biased - 1023;
  } else {
    for (std::uint64_t rest = m; rest != 0; rest >>= 1) ++binary;
  }
  // floor(binary * log10(2)), exact over this range (the shift of a
  // negative product is arithmetic); the decimal exponent k of the value is
  // this or one more.
  int k = (binary * 78913) >> 18;
  std::uint32_t digits;
  if (!round_to_six_digits<extended>(value, m, e, &k, &digits)) {
    return format_number_with_to_chars(value, out);
  }
  // 999999.5 and above round up to the next power of ten.
  if (digits == 1000000) {
    digits = 100000;
    ++k;
  }
  assert(digits >= 100000 && digits <= 999999);
  return write_digits(negative, digits, k, out);
}

std::string format_number(double value) {
  char text[max_number_length];
  return std::string(text, format_number(value, text));
}

char* format_number_with_to_chars(double value, char* out) {
  // to_chars would write "-nan" for the NaN that x86 arithmetic produces.
  if (std::isnan(value)) {
    std::memcpy(out, "nan", 3);
    return out + 3;
  }
  char text[max_number_length];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value,
                                          std::chars_format::general, 6);
  assert(error == std::errc());
  static_cast<void>(error);
  const std::size_t length = static_cast<std::size_t>(end - text);
  const char* exponent =
      static_cast<const char*>(std::memchr(text, 'e', length));
  if (exponent == nullptr) {
    std::memcpy(out, text, length);
    return out + length;
  }
  // "e+06" becomes "e+006": the sign, then at least three digits.
  const std::size_t head = static_cast<std::size_t>(exponent - text) + 2;
  std::memcpy(out, text, head);
  out += head;
  const std::size_t digits = length - head;
  for (std::size_t i = digits; i < 3; ++i) *out++ = '0';
  std::memcpy(out, text + head, digits);
  return out + digits;
}
