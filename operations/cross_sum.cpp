#include "operations/cross_sum.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "operations/cross_sum_lanes.h"

namespace {

// One step of the chain: the update formed in extended, rounded to double
// (by the software type's shortcut where it has one).
double chain_step(double sum, extended x, double y) {
  return multiply_add_to_double(sum, static_cast<double>(x), y);
}

// The chain: sum += x * y_l over [first, end), each update rounded to double.
double add_products(double sum, extended x, const point* first,
                    const point* end) {
  for (const point* l = first; l != end; ++l) sum = chain_step(sum, x, l->y);
  return sum;
}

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
[[maybe_unused]] std::uint64_t significand_bits(soft_extended v) {
  return v.significand();
}
[[maybe_unused]] std::uint64_t significand_bits(long double v) {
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
bool split_normal(double value, std::int64_t* m, int* e) {
  const std::uint64_t bits = bits_of(value);
  const auto biased = static_cast<int>(bits >> fraction_bits & 2047);
  if (biased == 0 || biased == 2047) return false;
  const auto magnitude =
      static_cast<std::int64_t>((bits & fraction_mask) | implicit_bit);
  *m = (bits & sign_bit) != 0 ? -magnitude : magnitude;
  *e = biased - exponent_bias;
  return true;
}

double join_normal(std::int64_t m, int e) {
  const std::uint64_t magnitude =
      m < 0 ? 0 - static_cast<std::uint64_t>(m) : static_cast<std::uint64_t>(m);
  return double_of((m < 0 ? sign_bit : 0) |
                   static_cast<std::uint64_t>(e + exponent_bias)
                       << fraction_bits |
                   (magnitude & fraction_mask));
}

int bit_length(std::uint64_t v) {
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

#if defined(__SIZEOF_INT128__)
__extension__ using wide_integer = __int128;
#endif

// 2^(63-e) for every binade e of a double, -1100 <= e < 1100, made once:
// a table look-up is cheaper than building the power at each change of
// binade.
const long double* unit_powers() {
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
const double* double_powers() {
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

factor factor_of(double value) {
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
std::uint64_t round_shift(std::uint64_t v, int s) {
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

// A block's steps are cut into segments, each run in the model from a
// guessed start (the anchor, in binade E), between which the join takes
// steps on the chain. The true start differs from the anchor by D units of
// 2^(E-52). While the sum stays in binades up to E, D * 2^(E-52) is a
// multiple of every unit the steps round to, so each step rounds the same
// way for every D and the end moves by D scaled to its binade; only two
// things depend on D: whether each step stays in the binade the guess took
// (a bound on D per binade stretch), and, in binade E itself, a tie, where
// an odd D rounds the other way. After that first tie D is even (D'), one
// up or down, and later ties in E no longer depend on it. A step that
// rises above E ends the segment: the join takes it on the chain and the
// next segment starts after it.
struct segment {
  std::uint32_t first;  // steps [first, end) of the block
  std::uint32_t end;
  std::int64_t anchor;     // signed m of the guessed start, binade exponent
  std::int64_t finish;     // and of the guessed end
  std::int32_t low, high;  // bounds of D, up to the first tie in E
  std::int32_t low_after, high_after;  // of D' after it
  std::int16_t exponent;
  std::int16_t finish_exponent;
  bool tie;
  bool odd_goes_up;  // at the first tie in E, an odd D takes one more
};

// A sum that keeps crossing into the binade above its anchor ends a
// segment at each crossing: a few are kept in the summary itself, the rest
// (up to the most) beside it, where the room stays from window to window.
constexpr int inline_segments = 8;
constexpr int most_segments = 256;
// Fewer steps are cheaper on the chain than a segment's join.
constexpr std::uint32_t shortest_segment = 3;

struct block_run {
  int count;
  std::uint32_t changes;  // steps that left their binade, or the model
  std::uint32_t walked;   // steps taken on the walk
  // Or, where the guesses are known to hit: the chain run from the guess,
  // which holds wherever the true start is the guess itself.
  bool from_guess;
  double start, end;
  segment segments[inline_segments];
  std::vector<segment> more;

  const segment& at(int j) const {
    return j < inline_segments
               ? segments[j]
               : more[static_cast<std::size_t>(j - inline_segments)];
  }
  segment& add() {
    if (count < inline_segments) return segments[count++];
    ++count;
    return more.emplace_back();
  }
  // Nothing modelled or run yet: every step of the block on the chain.
  void clear() {
    count = 0;
    more.clear();
    changes = 0;
    walked = 0;
    from_guess = false;
  }
};

// The segment being modelled: its bounds on D, and the range of t in the
// current binade stretch, which becomes a bound when the stretch ends.
struct segment_builder {
  std::uint32_t first = 0;
  std::int64_t anchor = 0;
  int exponent = 0;
  std::int64_t low = 0, high = 0, low_after = 0, high_after = 0;
  bool tie = false;
  bool odd_goes_up = false;
  std::int64_t t_low = 0, t_high = 0;

  void open(std::size_t step, std::int64_t m, int e) {
    first = static_cast<std::uint32_t>(step);
    anchor = m;
    exponent = e;
    low = low_after = std::numeric_limits<std::int32_t>::min() + 2;
    high = high_after = std::numeric_limits<std::int32_t>::max() - 2;
    tie = false;
    odd_goes_up = false;
    clear();
  }
  void clear() {
    t_low = std::numeric_limits<std::int64_t>::max();
    t_high = std::numeric_limits<std::int64_t>::min();
  }
  void note(std::int64_t t) {
    t_low = std::min(t_low, t);
    t_high = std::max(t_high, t);
  }
  // Ends the stretch in binade e (sign of m): every t + D * 2^(E-e) must
  // lie within the same bounds.
  void close_stretch(int e, std::int64_t m) {
    if (t_low > t_high) return;
    const bool positive = m > 0;
    const std::int64_t below = (positive ? positive_low : negative_low) - t_low;
    const std::int64_t above =
        (positive ? positive_high : negative_high) - t_high;
    const int shift = exponent - e;
    std::int64_t from = 0;
    std::int64_t to = 0;
    if (shift < 62) {
      // below <= 0 <= above; ceiling and floor of the quotients.
      from = -((-below) >> shift);
      to = above >> shift;
    }
    if (tie) {
      low_after = std::max(low_after, from);
      high_after = std::min(high_after, to);
    } else {
      low = std::max(low, from);
      high = std::min(high, to);
    }
    clear();
  }
  // The segment over steps [first, end), whose guessed end is m in e;
  // kept if it is not too short (in a short block, any length).
  void close(std::size_t end, std::int64_t m, int e, bool keep_short,
             block_run* run) {
    close_stretch(e, m);
    if ((end - first < shortest_segment && !keep_short) ||
        run->count == most_segments) {
      return;
    }
    segment& s = run->add();
    s.first = first;
    s.end = static_cast<std::uint32_t>(end);
    s.anchor = anchor;
    s.finish = m;
    s.low = static_cast<std::int32_t>(low);
    s.high = static_cast<std::int32_t>(high);
    s.low_after = static_cast<std::int32_t>(low_after);
    s.high_after = static_cast<std::int32_t>(high_after);
    s.exponent = static_cast<std::int16_t>(exponent);
    s.finish_exponent = static_cast<std::int16_t>(e);
    s.tie = tie;
    s.odd_goes_up = odd_goes_up;
  }
};

// The products a chunk ahead of the steps that take them, as the last
// chunk's steps run: the unit's conversions then overlap with the steps
// instead of each step waiting on its own. `take` is given each q in order
// and says whether its step was taken; steps [i, steps) are offered up to
// the first refused or whose product cannot be had (`checked` products
// can fail; the others are sure to be in range). Returns the index of the
// first step not taken.
constexpr std::size_t product_chunk = 64;

template <bool checked, class products>
bool product_of(const products& prod, std::size_t i, std::int64_t* q) {
  return checked ? prod.q(i, q) : prod.free_q(i, q);
}

template <bool checked, class products, class step_taker>
std::size_t run_ahead(const products& prod, std::size_t i, std::size_t steps,
                      const step_taker& take) {
  if (i >= steps) return i;
  std::int64_t chunks[2][product_chunk];
  int which = 0;
  // Small chunks first: a run that stops soon forms few products for
  // nothing.
  std::size_t size = 4;
  std::size_t count = std::min(size, steps - i);
  std::size_t have = 0;
  while (have < count &&
         product_of<checked>(prod, i + have, &chunks[0][have])) {
    ++have;
  }
  for (;;) {
    const std::size_t next = i + count;
    size = std::min(2 * size, product_chunk);
    // This chunk is whole if there is a next.
    const std::size_t next_count =
        have == count ? std::min(size, steps - next) : 0;
    const std::size_t both = std::min(next_count, have);
    std::size_t next_have = 0;
    const std::int64_t* const now = chunks[which];
    std::int64_t* const ahead = chunks[which ^ 1];
    if constexpr (!checked && products::x87) {
      // These products are always had.
      for (std::size_t j = 0; j < both; ++j) {
        product_of<checked>(prod, next + j, &ahead[j]);
        if (!take(now[j])) return i + j;
      }
      for (std::size_t j = both; j < have; ++j) {
        if (!take(now[j])) return i + j;
      }
      for (std::size_t j = both; j < next_count; ++j) {
        product_of<checked>(prod, next + j, &ahead[j]);
      }
      next_have = next_count;
    } else {
      for (std::size_t j = 0; j < both; ++j) {
        const bool got = product_of<checked>(prod, next + j, &ahead[j]);
        next_have += static_cast<std::size_t>(got && next_have == j);
        if (!take(now[j])) return i + j;
      }
      for (std::size_t j = both; j < have; ++j) {
        if (!take(now[j])) return i + j;
      }
      for (std::size_t j = both; j < next_count && next_have == j; ++j) {
        next_have += static_cast<std::size_t>(
            product_of<checked>(prod, next + j, &ahead[j]));
      }
    }
    i += have;
    if (next_count == 0) return i;
    count = next_count;
    have = next_have;
    which ^= 1;
  }
}

// The steps from i on while they stay in the binade of m (t within
// [low_t, high_t]); stops before a step that leaves it, whose product
// cannot be had, or, with stop_at_tie, that is a tie. Returns the index of
// the first step not taken, and where it stopped before one, whether that
// step's product could be had and what it is.
template <class products>
std::size_t run_steps(const products& prod, std::size_t i, std::size_t steps,
                      std::int64_t low_t, std::int64_t high_t, bool stop_at_tie,
                      std::int64_t* m_io, segment_builder* builder,
                      bool* have_q, std::int64_t* stop_q) {
  std::int64_t m = *m_io;
  std::int64_t t_low = builder->t_low;
  std::int64_t t_high = builder->t_high;
  for (; i < steps; ++i) {
    std::int64_t q = 0;
    *have_q = prod.q(i, &q);
    if (!*have_q) break;
    *stop_q = q;
    // >> of a negative value floors.
    const std::int64_t t = m + (q >> 11);
    if (t < low_t || t > high_t) break;
    const std::int64_t up = q + 1024;
    std::int64_t step = up >> 11;
    if ((up & 2047) == 0) {
      if (stop_at_tie) break;
      // A tie goes to the even m.
      if (((m + step) & 1) != 0) --step;
    }
    t_low = std::min(t_low, t);
    t_high = std::max(t_high, t);
    m += step;
  }
  *m_io = m;
  builder->t_low = t_low;
  builder->t_high = t_high;
  return i;
}

// The steps from i on, where the caller has made sure that none can leave
// the binade of m; stops as run_steps does.
template <class products>
std::size_t run_free_one_by_one(const products& prod, std::size_t i,
                                std::size_t steps, bool stop_at_tie,
                                std::int64_t* m_io) {
  std::int64_t m = *m_io;
  i = run_ahead<false>(prod, i, steps, [&](std::int64_t q) {
    const std::int64_t up = q + 1024;
    std::int64_t step = up >> 11;
    if ((up & 2047) == 0) {
      if (stop_at_tie) return false;
      if (((m + step) & 1) != 0) --step;
    }
    m += step;
    return true;
  });
  *m_io = m;
  return i;
}

// The same steps, in lanes where a lane_x (x scaled to the unit, exact as
// a double) is given: each step the lanes cannot decide, and the tail
// after their last group, one by one; where they decide only short runs,
// a stretch one by one before they try again.
template <class products>
std::size_t run_free(const products& prod, const double* y,
                     const double* lane_x, std::size_t i, std::size_t steps,
                     bool stop_at_tie, std::int64_t* m_io) {
  if (lane_x == nullptr) {
    return run_free_one_by_one(prod, i, steps, stop_at_tie, m_io);
  }
  while (i < steps) {
    const std::size_t from = i;
    i = lane_free_steps(*lane_x, y, i, steps, m_io);
    const std::size_t stretch = i - from < 64 ? 32 : 1;
    const std::size_t end =
        steps - i < 8 ? steps : std::min(steps, i + stretch);
    const std::size_t stopped =
        run_free_one_by_one(prod, i, end, stop_at_tie, m_io);
    if (stopped < end) return stopped;
    i = end;
  }
  return i;
}

// x * 2^k, where a double holds it exactly.
bool scaled_exactly(double x, int k, double* scaled) {
  *scaled = std::ldexp(x, k);
  return x == 0 || (std::isfinite(*scaled) &&
                    std::fabs(*scaled) >= std::numeric_limits<double>::min());
}

bool in_bounds(std::int64_t t, bool positive) {
  return positive ? t >= positive_low && t <= positive_high
                  : t >= negative_low && t <= negative_high;
}

#if defined(__SIZEOF_INT128__)
// Step i with a product too large for binade e's unit: the sum lands a
// binade or two up, in e on the other side of zero, or some way below it.
// The landing is read from q in the unit two binades up, then q is taken
// in the landing's unit, of any size, and m split or scaled to it.
template <class products>
bool wide_landing(products& prod, std::size_t i, std::int64_t* m_io, int* e_io,
                  int top, segment_builder* builder, bool* tie, bool* down) {
  const std::int64_t m = *m_io;
  const int e = *e_io;
  wide_integer q = 0;
  prod.set_binade(e + 2);
  if (!prod.wide_q(i, &q)) {
    prod.set_binade(e);
    return false;
  }
  const wide_integer estimate = (m >> 2) + (q >> 11);
  const wide_integer size = estimate < 0 ? -estimate : estimate;
  const auto high = static_cast<std::uint64_t>(size >> 64);
  const int length = high != 0 ? 64 + bit_length(high)
                               : bit_length(static_cast<std::uint64_t>(size));
  const int landing = e + 2 - (53 - length);
  const int d = landing - e;
  if (landing > top || d > 2 || d < -10 || landing < -1022 || length >= 60) {
    prod.set_binade(e);
    return false;
  }
  prod.set_binade(landing);
  if (!prod.wide_q(i, &q)) {
    prod.set_binade(e);
    return false;
  }
  std::int64_t base = 0;
  if (d >= 0) {
    base = m >> d;
    q += static_cast<wide_integer>((m - base * (std::int64_t{1} << d)) *
                                   (std::int64_t{1} << (11 - d)));
  } else {
    base = m * (std::int64_t{1} << -d);
  }
  const wide_integer t = base + (q >> 11);
  if (!(t >= negative_low && t <= positive_high) ||
      !in_bounds(static_cast<std::int64_t>(t), t > 0)) {
    prod.set_binade(e);
    return false;
  }
  // In the wide type to the end: base and the step may each be near 2^63
  // with opposite signs, though their sum, within a step of t, is small.
  const wide_integer up = q + 1024;
  wide_integer step = up >> 11;
  *tie = (up & 2047) == 0;
  *down = *tie && ((base + step) & 1) != 0;
  if (*down) --step;
  builder->note(static_cast<std::int64_t>(t));
  *m_io = static_cast<std::int64_t>(base + step);
  *e_io = landing;
  return true;
}
#endif

// Step i, which leaves binade e, taken in the integer model where it lands
// close by: a few binades down (m scaled up, q to the finer unit) or up to
// at most E (m split into the part the coarser unit keeps and the rest,
// which joins q). On success m, e and the stretch are those of the landing
// and *tie tells whether its rounding was a tie, *down which way it went.
template <class products>
bool change_binade(products& prod, std::size_t i, bool have_q, std::int64_t q,
                   std::int64_t* m_io, int* e_io, int top,
                   segment_builder* builder, bool* tie, bool* down) {
  const std::int64_t m = *m_io;
  const int e = *e_io;
  std::int64_t base = 0;
  std::int64_t q2 = 0;
  int landing = 0;
  // A product too large for this binade's unit: the sum lands a binade or
  // two up, or as far below on the other side of zero.
  const std::int64_t t = m + (have_q ? q >> 11 : 0);
  const std::uint64_t magnitude =
      t < 0 ? 0 - static_cast<std::uint64_t>(t) : static_cast<std::uint64_t>(t);
  const int length = have_q ? bit_length(magnitude) : 0;
  if (!have_q) {
#if defined(__SIZEOF_INT128__)
    if (!products::x87) {
      return wide_landing(prod, i, m_io, e_io, top, builder, tie, down);
    }
#endif
    return false;
  }
  if (magnitude < static_cast<std::uint64_t>(positive_low) + 1) {
    const int d = std::max(1, 53 - length);
    landing = e - d;
    if (d > 10 || landing < -1022) return false;
    prod.set_binade(landing);
    if (!prod.q(i, &q2)) {
      prod.set_binade(e);
      return false;
    }
    base = m * (std::int64_t{1} << d);
  } else {
    const int d = std::max(1, length - 53);
    landing = e + d;
    if (d > 11 || landing > top) return false;
    prod.set_binade(landing);
    if (!prod.q(i, &q2)) {
      prod.set_binade(e);
      return false;
    }
    base = m >> d;
    q2 += (m - base * (std::int64_t{1} << d)) * (std::int64_t{1} << (11 - d));
  }
  const std::int64_t t2 = base + (q2 >> 11);
  if (!in_bounds(t2, t2 > 0)) {
    prod.set_binade(e);
    return false;
  }
  const std::int64_t up = q2 + 1024;
  std::int64_t step = up >> 11;
  *tie = (up & 2047) == 0;
  *down = *tie && ((base + step) & 1) != 0;
  if (*down) --step;
  builder->note(t2);
  *m_io = base + step;
  *e_io = landing;
  return true;
}

// Where the sum changes binade every few steps, the integer model pays for
// each change more than the chain's own step costs: the guess then walks
// the chain itself (in lanes where they vouch for its sums), each sum
// split into m and e only to note t (m - 1 or m, whichever the rounding
// came from) for D's bounds, until the sum keeps its binade for
// `quiet_steps` steps. The walk stops before a step that rises above E,
// lands at a binade's edge or off the normal range, or is the first tie in
// E: the integer model takes that one.
constexpr std::size_t quiet_steps = 1000;
// Changes of binade this close start the walk.
constexpr std::size_t close_changes = 64;

// Out of line: inlined, it crowds model_block's loop of free steps.
template <class products>
#if defined(__GNUC__)
__attribute__((noinline))
#endif
std::size_t
walk_steps(extended x, const double* y, std::size_t i, std::size_t steps,
           bool lanes, std::int64_t* m_io, int* e_io, segment_builder* builder,
           block_run* run) {
  std::int64_t m = *m_io;
  int e = *e_io;
  const int top = builder->exponent;
  // Each step bounds D by itself, without a branch on where the binade
  // changes: the same bounds as a stretch's lowest and highest t give.
  builder->close_stretch(e, m);
  const bool tie_matters = !builder->tie;
  std::int64_t low = tie_matters ? builder->low : builder->low_after;
  std::int64_t high = tie_matters ? builder->high : builder->high_after;
  std::size_t quiet = 0;
  const std::size_t first = i;
  // One step from `before` to `next`; false where the walk stops before it.
  const auto take = [&](double next, double before, double y_k) {
    std::int64_t m2 = 0;
    int e2 = 0;
    if (!split_normal(next, &m2, &e2) || e2 > top ||
        !in_bounds(m2 - 1, m2 > 0) || !in_bounds(m2, m2 > 0)) {
      return false;
    }
    // Only the first tie in E needs the extended sum itself.
    if (tie_matters && e2 == top &&
        (significand_bits(extended(before) + x * extended(y_k)) & 2047) ==
            1024) {
      return false;
    }
    // t is m2 - 1 or m2; every t + D * 2^(E-e2) within the binade's bounds.
    const bool positive = m2 > 0;
    const std::int64_t below =
        (positive ? positive_low : negative_low) - m2 + 1;
    const std::int64_t above = (positive ? positive_high : negative_high) - m2;
    const int shift = std::min(top - e2, 63);
    low = std::max(low, -((-below) >> shift));
    high = std::min(high, above >> shift);
    const bool changed = e2 != e || (m2 > 0) != (m > 0);
    quiet = changed ? 0 : quiet + 1;
    m = m2;
    e = e2;
    return true;
  };
  // The sums of a chunk of steps, from the lanes where they vouch for them
  // and from the chain for the step after; no further than the walk may go
  // without a change. The lanes guess no step far past the first that they
  // cannot vouch for, so a long chunk costs nothing where they stop early.
  double sums[lane_chain_most + 1];
  sums[0] = join_normal(m, e);
  const bool walk_lanes =
      lanes && lane_walk_available() && top >= -900 && top <= 900;
  while (i < steps && quiet < quiet_steps) {
    std::size_t chunk =
        std::min({steps - i, lane_chain_most, quiet_steps + 4 - quiet});
    if (chunk > 4) chunk -= chunk % 4;
    std::size_t vouched = 0;
    bool stopped = false;
    if (walk_lanes) {
      lane_walk walk{0x1p60, 0x1p60, quiet};
      vouched = lane_walk_steps(static_cast<double>(x), y + i, chunk, sums, top,
                                tie_matters, &walk);
      if (vouched > 0) {
        low = std::max(low, -static_cast<std::int64_t>(walk.low_room));
        high = std::min(high, static_cast<std::int64_t>(walk.high_room));
        quiet = walk.quiet;
        split_normal(sums[vouched], &m, &e);
      }
    } else {
      vouched =
          lanes ? lane_chain_steps(static_cast<double>(x), y + i, chunk, sums)
                : 0;
      for (std::size_t k = 0; k < vouched; ++k) {
        if (quiet >= quiet_steps || !take(sums[k + 1], sums[k], y[i + k])) {
          vouched = k;
          stopped = true;
          break;
        }
      }
    }
    i += vouched;
    sums[0] = sums[vouched];
    if (stopped) break;
    if (vouched < chunk) {
      const double next = chain_step(sums[0], x, y[i]);
      if (!take(next, sums[0], y[i])) break;
      sums[0] = next;
      ++i;
    }
  }
  (tie_matters ? builder->low : builder->low_after) = low;
  (tie_matters ? builder->high : builder->high_after) = high;
  run->walked += static_cast<std::uint32_t>(i - first);
  *m_io = m;
  *e_io = e;
  return i;
}

// The steps checked one by one before the room for free ones is weighed
// again.
constexpr std::size_t checked_stretch = 256;

// The model of one block: the products x * y[l], l < steps, from `guess`,
// the running sum guessed for the block's start.
template <class products>
void model_block(products& prod, extended x, const double* y, std::size_t steps,
                 double y_bound, double guess, bool lanes, block_run* run) {
  const double x_size = std::fabs(static_cast<double>(x));
  const double* const powers = double_powers();
  run->clear();
  segment_builder builder;
  std::int64_t m = 0;
  int e = 0;
  // Outside a segment the guess runs on the chain, until it is normal.
  bool held = false;
  double outside = guess;
  const bool walk_here = lanes && lane_walk_available();
  // The step of the last change of binade, far back at first.
  std::size_t last_change = 0 - (close_changes + 1);
  std::size_t i = 0;
  while (i < steps) {
    if (!held) {
      if (run->count == most_segments) return;
      if (!split_normal(outside, &m, &e)) {
        outside = chain_step(outside, x, y[i]);
        ++i;
        continue;
      }
      builder.open(i, m, e);
      prod.set_binade(e);
      held = true;
    }
    const bool positive = m > 0;
    const std::int64_t low_t = positive ? positive_low : negative_low;
    const std::int64_t high_t = positive ? positive_high : negative_high;
    const bool stop_at_tie = e == builder.exponent && !builder.tie;
    // Far from the binade's edges, against how far the next steps can move
    // m at all, no step needs its bounds checked: that reach bounds t
    // instead. The free steps go as far as the room allows, the checked
    // ones a stretch at a time, and then the room is weighed again.
    bool free = false;
    std::size_t end = std::min(steps, i + checked_stretch);
    if (steps - i >= 64) {
      const double q_bound = x_size * y_bound * powers[63 - e] * 1.001 + 2;
      const double per_step = q_bound / 2048 + 2;
      const double room = std::min(
          static_cast<double>(std::min(m - low_t, high_t - m)), 0x1p50);
      free = q_bound < 0x1p61 && room > 67 * per_step;
      if (free) {
        // At least 64 steps h, each (h + 1) * per_step below the room.
        const double horizon = room / per_step - 3;
        end = horizon < static_cast<double>(steps - i)
                  ? i + static_cast<std::size_t>(horizon)
                  : steps;
        const std::int64_t start = m;
        const auto r = static_cast<std::int64_t>(
            static_cast<double>(end - i + 1) * per_step);
        double lane_x = 0;
        const bool in_lanes =
            lanes && scaled_exactly(static_cast<double>(x), 63 - e, &lane_x);
        i = run_free(prod, y, in_lanes ? &lane_x : nullptr, i, end, stop_at_tie,
                     &m);
        builder.note(start - r);
        builder.note(start + r);
      }
    }
    // The product of the step not taken, where the checked steps had it.
    bool have_q = false;
    std::int64_t q = 0;
    if (!free) {
      i = run_steps(prod, i, end, low_t, high_t, stop_at_tie, &m, &builder,
                    &have_q, &q);
    }
    if (i == end && end < steps) continue;
    if (i == steps) break;
    if (free) have_q = prod.q(i, &q);
    if (have_q && in_bounds(m + (q >> 11), positive)) {
      // The first tie in E: D's bounds so far, this step's included, and
      // D' from here.
      builder.note(m + (q >> 11));
      builder.close_stretch(e, m);
      const std::int64_t up = q + 1024;
      std::int64_t step = up >> 11;
      builder.odd_goes_up = ((m + step) & 1) != 0;
      if (builder.odd_goes_up) --step;
      builder.tie = true;
      m += step;
      ++i;
      continue;
    }
    builder.close_stretch(e, m);
    ++run->changes;
    bool tie = false;
    bool down = false;
    // Changes close together: the chain's own step is cheaper, where the
    // lanes take the walk's notes (elsewhere it costs more than it saves).
    const bool walk = walk_here && i - last_change <= close_changes;
    last_change = i;
    double next = 0;
    bool landed = change_binade(prod, i, have_q, q, &m, &e, builder.exponent,
                                &builder, &tie, &down);
    if (!landed) {
      // Where the integer model cannot land the step, the chain does, and
      // the landing is kept when it lies up to E: the sum there is within
      // one unit of the rounded one, and in E a tie shows in the extended
      // sum.
      const extended wide = extended(join_normal(m, e)) + x * extended(y[i]);
      next = static_cast<double>(wide);
      std::int64_t m2 = 0;
      int e2 = 0;
      landed = split_normal(next, &m2, &e2) && e2 <= builder.exponent &&
               in_bounds(m2 - 1, m2 > 0) && in_bounds(m2, m2 > 0);
      if (landed) {
        m = m2;
        e = e2;
        prod.set_binade(e);
        builder.note(m2 - 1);
        builder.note(m2);
        tie = (significand_bits(wide) & 2047) == 1024;
        down = extended(next) < wide;
      }
    }
    if (landed) {
      if (tie && e == builder.exponent && !builder.tie) {
        builder.close_stretch(e, m);
        builder.tie = true;
        builder.odd_goes_up = down;
      }
      ++i;
      if (walk) {
        i = walk_steps<products>(x, y, i, steps, lanes, &m, &e, &builder, run);
        prod.set_binade(e);
        last_change = i;
      }
      continue;
    }
    // A rise above E, or a sum the model cannot hold: the join takes this
    // step on the chain.
    builder.close(i, m, e, steps < 64, run);
    held = false;
    outside = next;
    ++i;
  }
  if (held) builder.close(steps, m, e, steps < 64, run);
}

// The running sum after segment s, from its summary and the true sum at
// its first step; false, *sum unchanged, when the model cannot vouch for it.
bool apply_segment(const segment& s, double* sum) {
  std::int64_t m = 0;
  int e = 0;
  if (!split_normal(*sum, &m, &e) || e != s.exponent ||
      (m < 0) != (s.anchor < 0)) {
    return false;
  }
  std::int64_t d = m - s.anchor;
  if (d < s.low || d > s.high) return false;
  if (s.tie) {
    if ((d & 1) != 0) d += s.odd_goes_up ? 1 : -1;
    if (d < s.low_after || d > s.high_after) return false;
  }
  // The bounds keep d * 2^shift inside the end's binade.
  const int shift = s.exponent - s.finish_exponent;
  if (d != 0 && shift > 52) return false;
  *sum =
      join_normal(d == 0 ? s.finish : s.finish + d * (std::int64_t{1} << shift),
                  s.finish_exponent);
  return true;
}

// The chain over y[0 .. count), in lanes where they vouch for the sums.
double add_products_in_lanes(double sum, double x, const double* y,
                             std::size_t count) {
  // Chunks as long as the lanes take: they stop at the first step they
  // cannot vouch for.
  double sums[lane_chain_most + 1];
  std::size_t i = 0;
  while (i < count) {
    const std::size_t chunk = std::min(count - i, lane_chain_most);
    sums[0] = sum;
    const std::size_t taken = lane_chain_steps(x, y + i, chunk, sums);
    sum = sums[taken];
    i += taken;
    if (taken < chunk) {
      sum = chain_step(sum, x, y[i]);
      ++i;
    }
  }
  return sum;
}

double add_products(double sum, double x, const double* y, std::size_t count,
                    bool lanes) {
  if (lanes) return add_products_in_lanes(sum, x, y, count);
  for (std::size_t l = 0; l < count; ++l) sum = chain_step(sum, x, y[l]);
  return sum;
}

// The serial chain over some steps. Once the sum is infinite or nan, a
// finite product leaves it as it is, so only the others need a step.
double redo_steps(double sum, double x, const double* y, std::size_t count,
                  bool lanes) {
  // Most calls of a modelled block take no step: the join waits on them.
  if (count == 0) return sum;
  if (std::isfinite(sum) || !std::isfinite(x)) {
    return add_products(sum, x, y, count, lanes);
  }
  for (std::size_t l = 0; l < count; ++l) {
    if (!std::isfinite(y[l])) sum = chain_step(sum, x, y[l]);
  }
  return sum;
}

// How far a guess missed the true sum: nothing for a hit, else about the
// log of the units of the last place between them.
std::size_t guess_miss(double guess, double sum) {
  const std::uint64_t g = bits_of(guess);
  const std::uint64_t t = bits_of(sum);
  if (g == t) return 0;
  if (!std::isfinite(guess) || !std::isfinite(sum) ||
      ((g ^ t) & sign_bit) != 0) {
    return 66;
  }
  return 1 + static_cast<std::size_t>(bit_length(g > t ? g - t : t - g));
}

// The join of one block: its segments where the model vouches for them,
// the chain for every other step; or, run from its guess, the chain's end
// where the true start is the guess.
double join_block(double sum, const block_run& run, double x, const double* y,
                  std::size_t steps, bool lanes, cross_sum_counts* tally) {
  if (run.from_guess) {
    ++tally->from_guesses;
    if (bits_of(sum) == bits_of(run.start)) {
      tally->modelled_steps += steps;
      ++tally->modelled;
      return run.end;
    }
    ++tally->redone;
    ++tally->missed;
    return redo_steps(sum, x, y, steps, lanes);
  }
  std::size_t done = 0;
  bool whole = run.count > 0;
  for (int j = 0; j < run.count; ++j) {
    const segment& s = run.at(j);
    sum = redo_steps(sum, x, y + done, s.first - done, lanes);
    if (apply_segment(s, &sum)) {
      tally->modelled_steps += s.end - s.first;
    } else {
      sum = redo_steps(sum, x, y + s.first, s.end - s.first, lanes);
      whole = false;
    }
    done = s.end;
  }
  sum = redo_steps(sum, x, y + done, steps - done, lanes);
  ++(whole ? tally->modelled : tally->redone);
  return sum;
}

template <class products>
bool parallel_sum(const point_sequence& points, const thread_pool& pool,
                  work_monitor* monitor, double* sum,
                  const cross_sum_layout& layout, cross_sum_counts* counts) {
  const std::size_t n = points.size();
  // Each row p is cut into the same segments of columns.
  const std::size_t length = std::clamp<std::size_t>(
      layout.block_length, 1, std::min<std::size_t>(n, 1u << 30));
  const std::size_t segments = (n + length - 1) / length;
  const bool lanes = layout.lanes && lanes_available();

  // The guess of the running sum at a block's start, (x_0 + .. + x_{p-1})
  // times the sum of all y plus x_p times the y before the block, needs
  // only prefix sums; a bad guess costs chained steps, never a digit.
  std::vector<extended> x_before(n);
  extended x_total = 0;
  for (std::size_t p = 0; p < n; ++p) {
    x_before[p] = x_total;
    x_total += extended(points[p].x);
  }
  std::vector<extended> y_before(segments);
  std::vector<char> y_finite(segments);
  std::vector<double> y_bound(segments);
  extended y_total = 0;
  for (std::size_t k = 0; k < segments; ++k) {
    y_before[k] = y_total;
    bool finite = true;
    double bound = 0;
    for (std::size_t l = k * length; l < std::min(n, (k + 1) * length); ++l) {
      finite = finite && std::isfinite(points[l].y);
      bound = std::max(bound, std::fabs(points[l].y));
      y_total += extended(points[l].y);
    }
    y_finite[k] = finite ? 1 : 0;
    y_bound[k] = bound;
  }

  // A task runs one segment of columns for a group of rows, so that its
  // values stay in the core's cache; a window is a group of rows, all
  // columns, whose summaries are kept until they are joined.
  std::vector<double> ys(n);
  std::vector<factor> factors;
  for (std::size_t l = 0; l < n; ++l) ys[l] = points[l].y;
  if (std::is_same<products, integer_products>::value) {
    factors.resize(n);
    for (std::size_t l = 0; l < n; ++l) {
      factors[l] = std::isfinite(ys[l]) ? factor_of(ys[l]) : factor{0, 0};
    }
  }
  const std::size_t group =
      std::max<std::size_t>(1, layout.task_steps / length);
  const std::size_t window =
      group *
      std::max<std::size_t>(1, std::max<std::size_t>(layout.window_tasks, 1) *
                                   pool.size() / segments);
  std::vector<block_run> runs(std::min(window, n) * segments);

  // The chain drifts from the exact sums by its roundings, slowly: what it
  // drifted over the last window, carried on at the same pace, corrects the
  // guesses of the next one, which matters where the sum keeps close to a
  // binade's edge.
  extended drift = 0;
  extended drift_per_row = 0;
  std::size_t drift_row = 0;
  // The guesses: the sum from prefix sums alone, as if no step rounded,
  // corrected by what the chain is known to have drifted from it: at a
  // row's start, carried on at that pace (by_drift); or at the same block
  // of the last row joined (by_last_row) or of the last row of the same
  // parity (by_row_pair), where rows repeat their roundings (rows of one
  // x, or of two alternating ones). Each join scores the three on its
  // window, with what was known before it; the next window takes the best.
  enum { by_drift, by_last_row, by_row_pair, guess_kinds };
  int kind = by_drift;
  // The chain's offsets from the naive sums at each block of the last two
  // rows joined, by the row's parity; the join writes the next ones.
  std::vector<extended> offsets(2 * segments);
  std::vector<extended> next_offsets(2 * segments);
  // About this many blocks, in whole rows from the window's end, are
  // scored; at least the two rows whose offsets the guesses take.
  constexpr std::size_t scored_blocks = 256;
  const std::size_t scored_rows =
      std::max<std::size_t>(2, scored_blocks / segments);
  std::size_t offset_rows = 0;
  const auto naive = [&](std::size_t p, std::size_t k) {
    return x_before[p] * y_total + extended(points[p].x) * y_before[k];
  };
  // The guess of kind `how` for block k of row p of the window from `top`.
  const auto guess_of = [&](int how, extended base, std::size_t p,
                            std::size_t k, std::size_t top) {
    if (how == by_last_row) {
      return static_cast<double>(base + offsets[(top - 1) % 2 * segments + k]);
    }
    if (how == by_row_pair) {
      return static_cast<double>(base + offsets[p % 2 * segments + k]);
    }
    return static_cast<double>(
        base + drift +
        drift_per_row *
            extended(static_cast<double>(p) - static_cast<double>(drift_row)));
  };
  // Where the guesses hit, the chain run on the pool from each block's
  // guess is cheaper than the model, and exact wherever the join finds the
  // true start at the guess itself; a block that missed runs on the join's
  // chain. The estimates are in the units below.
  bool guessing = false;  // the next window runs from the guesses
  bool guessed = false;   // and so does the window being run
  bool checking = false;  // the model timed with a new kind of guess
  bool all_scored = false;
  double model_estimate = 1;
  // Seconds per step of the last window of each, and the kind of guess
  // it took.
  double model_pace = 0;
  double guessing_pace = 0;
  int model_kind = -1;
  int guessing_kind = -1;
  bool worth_it = true;
  double s = 0;
  cross_sum_counts tally;
  const auto total = static_cast<double>(n);
  bool probe = true;
  // Windows on the chain after a probe that lost, doubled at each loss up
  // to the most, so that a probe timed in a busy moment is soon tried again.
  constexpr std::size_t most_backoff = 16;
  std::size_t backoff = 1;
  // Where the estimate below is close, the times decide: seconds per step
  // of the last window on the chain (once one has run) and on the pool.
  using clock = std::chrono::steady_clock;
  double chain_pace = 0;
  bool measure_chain = false;
  for (std::size_t top = 0, rows = 0; top < n; top += rows) {
    // The first two windows, the first after a window on the chain, and
    // those that time the model with a new kind of guess or try
    // the guesses are one group of rows: the drift and the kinds of guess
    // are known early, and a probe or a trial costs little.
    const bool trial = guessing && !guessed;
    const bool short_window =
        measure_chain ||
        (worth_it && (probe || trial || checking || !all_scored));
    rows = std::min(short_window ? group
                    : worth_it   ? window
                                 : window * backoff,
                    n - top);
    guessed = guessing;
    const clock::time_point started = clock::now();
    if (!worth_it || measure_chain) {
      // A window on the chain, asking the monitor between rows; its drift
      // is known exactly for the probe after it.
      for (std::size_t p = top; p < top + rows; ++p) {
        if (monitor != nullptr &&
            !monitor->keep_going(static_cast<double>(p) / total)) {
          return false;
        }
        if (p + 1 == top + rows) {
          drift = extended(s) - x_before[p] * y_total;
          drift_per_row = 0;
          drift_row = p;
          if (!is_finite(drift)) drift = 0;
        }
        if (p + 2 < top + rows) {
          s = add_products(s, points[p].x, ys.data(), n, lanes);
          continue;
        }
        // The last two rows block by block, for the offsets.
        for (std::size_t k = 0; k < segments; ++k) {
          const std::size_t begin = k * length;
          offsets[p % 2 * segments + k] = extended(s) - naive(p, k);
          s = add_products(s, points[p].x, ys.data() + begin,
                           std::min(n, begin + length) - begin, lanes);
        }
      }
      next_offsets = offsets;
      offset_rows += rows;
      tally.redone += rows * segments;
      chain_pace =
          std::chrono::duration<double>(clock::now() - started).count() /
          static_cast<double>(rows * n);
      worth_it = true;
      probe = true;
      measure_chain = false;
      continue;
    }
    const std::size_t tasks = (rows + group - 1) / group * segments;
    const bool finished = pool.for_each(
        tasks,
        [&](std::size_t task) {
          const std::size_t k = task % segments;
          const std::size_t from = task / segments * group;
          const std::size_t to = std::min(rows, from + group);
          const std::size_t begin = k * length;
          const std::size_t steps = std::min(n, (k + 1) * length) - begin;
          for (std::size_t i = from; i < to; ++i) {
            const double x = points[top + i].x;
            block_run& run = runs[i * segments + k];
            if (y_finite[k] == 0 || !std::isfinite(x)) {
              run.clear();
              continue;
            }
            const double guess =
                guess_of(kind, naive(top + i, k), top + i, k, top);
            if (guessing) {
              run.clear();
              run.from_guess = true;
              run.start = guess;
              run.end = add_products(guess, x, ys.data() + begin, steps, lanes);
              continue;
            }
            if constexpr (std::is_same<products, integer_products>::value) {
              products prod(x, factors.data() + begin);
              model_block(prod, extended(x), ys.data() + begin, steps,
                          y_bound[k], guess, lanes, &run);
            } else {
              products prod(x, ys.data() + begin);
              model_block(prod, extended(x), ys.data() + begin, steps,
                          y_bound[k], guess, lanes, &run);
            }
          }
        },
        [&](double fraction) {
          return monitor == nullptr ||
                 monitor->keep_going((static_cast<double>(top) +
                                      fraction * static_cast<double>(rows)) /
                                     total);
        });
    if (!finished) return false;
    // A probe of a few tasks leaves threads idle that a window would use.
    const double model_seconds =
        std::chrono::duration<double>(clock::now() - started).count() *
        static_cast<double>(std::min<std::size_t>(tasks, pool.size())) /
        static_cast<double>(pool.size());
    const clock::time_point joined = clock::now();

    // The join, in the chain's order.
    const double fraction = static_cast<double>(top + rows) / total;
    std::size_t since_asked = 0;
    extended first_drift = 0;
    extended last_drift = 0;
    bool drift_known = true;
    std::size_t changes = 0;
    std::size_t walked = 0;
    const std::size_t modelled_before = tally.modelled_steps;
    // Each kind of guess scored on the window's last rows (all of them
    // would cost the join, which runs alone, a tenth of its time): its
    // hits, and how far it missed in all.
    const std::size_t scored_from = rows - std::min(rows, scored_rows);
    const std::size_t scored_kinds = offset_rows >= 2 ? guess_kinds : 1;
    all_scored = scored_kinds == guess_kinds;
    std::size_t misses[guess_kinds] = {};
    std::size_t hits[guess_kinds] = {};
    // The drift's pace is taken over the window's second half: its first
    // rows may drift unlike the rest (a table's first row of another size,
    // which takes the sum where the others keep it).
    const std::size_t mid = rows / 2;
    for (std::size_t i = 0; i < rows; ++i) {
      if (i == mid || i + 1 == rows) {
        const extended off = extended(s) - x_before[top + i] * y_total;
        drift_known = drift_known && is_finite(off);
        if (i == mid) first_drift = off;
        if (i + 1 == rows) last_drift = off;
      }
      for (std::size_t k = 0; k < segments; ++k) {
        const std::size_t redone = tally.redone;
        const std::size_t begin = k * length;
        if (i >= scored_from) {
          const extended base = naive(top + i, k);
          for (std::size_t how = 0; how < scored_kinds; ++how) {
            const std::size_t missed = guess_miss(
                guess_of(static_cast<int>(how), base, top + i, k, top), s);
            misses[how] += missed;
            hits[how] += missed == 0 ? 1 : 0;
          }
          next_offsets[(top + i) % 2 * segments + k] = extended(s) - base;
        }
        changes += runs[i * segments + k].changes;
        walked += runs[i * segments + k].walked;
        s = join_block(s, runs[i * segments + k], points[top + i].x,
                       ys.data() + begin, std::min(n, begin + length) - begin,
                       lanes, &tally);
        since_asked += tally.redone != redone ? 64 : 1;
        if (since_asked >= 1024) {
          since_asked = 0;
          if (monitor != nullptr && !monitor->keep_going(fraction)) {
            return false;
          }
        }
      }
    }
    // In units of a chain step (in lanes where there are lanes, which
    // makes it cheaper): a step of the model costs about 0.4 (0.6), one on
    // the walk about 1.4, one that changes binade off the walk about 6.5
    // (10) more, and the steps the join chains one each. Where the pool
    // cannot win that back, the next window runs on the chain (the same
    // bits either way), and a probe after it.
    const auto window_steps = static_cast<double>(rows * n);
    const double change_share = static_cast<double>(changes) / window_steps;
    const double walk_share = static_cast<double>(walked) / window_steps;
    const double chained_share =
        1 - static_cast<double>(tally.modelled_steps - modelled_before) /
                window_steps;
    const double model_cost = (lanes ? 0.6 : 0.4) * (1 - walk_share) +
                              1.4 * walk_share +
                              (lanes ? 10 : 6.5) * change_share;
    const double pace =
        (model_seconds +
         std::chrono::duration<double>(clock::now() - joined).count()) /
        window_steps;
    const int used = kind;
    if (guessed) {
      guessing_pace = pace;
      guessing_kind = used;
    } else {
      model_estimate = model_cost / pool.size() + chained_share;
      model_pace = pace;
      model_kind = used;
    }
    offsets = next_offsets;
    offset_rows += rows;
    kind = by_drift;
    for (std::size_t how = 1; how < scored_kinds; ++how) {
      if (misses[how] < misses[kind]) kind = static_cast<int>(how);
    }
    // A step run from a guess costs a chain step on the pool; a block that
    // missed, its steps on the join's. Only where the guesses miss less
    // than that do the runs from the guesses compete (the model takes near
    // misses in its stride), and not against the first window's model, which
    // guessed without the drift; the model is run with the same kind of
    // guess first, and the runs from the guesses tried; where both have run
    // with it, the times decide.
    const double share = 1.0 / static_cast<double>(pool.size());
    const double missed_share =
        1 - static_cast<double>(hits[kind]) /
                static_cast<double>((rows - scored_from) * segments);
    const double guessing_estimate = share + missed_share;
    const bool may_guess = layout.from_guesses && top != 0 &&
                           missed_share < share &&
                           guessing_estimate < std::min(model_estimate, 1.0);
    checking = may_guess && model_kind != kind;
    if (!may_guess || checking) {
      guessing = false;
    } else if (layout.adaptive && guessing_kind == kind && model_pace > 0) {
      guessing = guessing_pace < model_pace;
    } else {
      guessing = true;
    }
    const double estimate = guessing ? guessing_estimate : model_estimate;
    // The first window guesses without the drift; it does not decide.
    // Unless the pool wins by far, the chain is timed once (the next few
    // rows run on it), and from then on the times decide: the estimate's
    // costs are this machine's, and emulators and other processors differ.
    if (top != 0 && layout.adaptive) {
      measure_chain = chain_pace == 0 && estimate > 0.5;
      worth_it = measure_chain || chain_pace == 0 || pace < chain_pace;
      if (worth_it) {
        backoff = 1;
      } else if (probe) {
        backoff = std::min(backoff * 2, most_backoff);
      }
    }
    probe = false;
    drift = 0;
    drift_per_row = 0;
    drift_row = top + rows - 1;
    if (drift_known) {
      drift = last_drift;
      if (rows - 1 > mid) {
        drift_per_row = (last_drift - first_drift) /
                        extended(static_cast<double>(rows - 1 - mid));
      }
    }
  }
  *sum = s;
  tally.chained_steps = n * n - tally.modelled_steps;
  if (counts != nullptr) *counts = tally;
  return true;
}

}  // namespace

bool cross_sum_x87_products() { return x87_products_here; }

bool cross_sum_serial(const point_sequence& points, work_monitor* monitor,
                      double* sum) {
  const point* const first = points.data();
  const point* const end = first + points.size();
  double s = 0;
  for (const point* p = first; p != end; ++p) {
    if (monitor != nullptr &&
        !monitor->keep_going(static_cast<double>(p - first) /
                             static_cast<double>(points.size()))) {
      return false;
    }
    s = add_products(s, p->x, first, end);
  }
  *sum = s;
  return true;
}

bool cross_sum_parallel(const point_sequence& points, const thread_pool& pool,
                        work_monitor* monitor, double* sum,
                        const cross_sum_layout& layout,
                        cross_sum_counts* counts) {
  if (points.empty()) return cross_sum_serial(points, monitor, sum);
  if (x87_products_here && !layout.integer_products) {
    return parallel_sum<x87_products>(points, pool, monitor, sum, layout,
                                      counts);
  }
  return parallel_sum<integer_products>(points, pool, monitor, sum, layout,
                                        counts);
}
