// The software extended type against x87 long double, bit for bit, for
// every operation tabfunc evaluates in extended precision: + - * / of
// extendeds and of doubles, the six comparisons, truncation toward zero,
// is_finite, is_nan, absolute, conversion to double and to int, and from
// double and from integers. Operands come in families that aim at the hard
// cases: random encodings, doubles, near ties, denormal and overflowing
// results (in x87 and in double), and huge exponent gaps.
//
//   tabfunc_extended_differential [PAIRS] [SEED]
//
// runs PAIRS operand pairs (10^6 by default) on all cores and prints one
// line per failure (at most 20) and a summary; exit status 1 on a failure,
// 77 where long double is not x87 (nothing to compare with).

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "numeric/extended.h"

namespace {

constexpr std::uint64_t top_bit = std::uint64_t{1} << 63;

struct encoding {
  std::uint16_t sign_exponent;
  std::uint64_t significand;
  bool operator==(const encoding& other) const {
    return sign_exponent == other.sign_exponent &&
           significand == other.significand;
  }
};

encoding encoding_of(long double v) {
  encoding e{};
  std::memcpy(&e.significand, &v, 8);
  std::memcpy(&e.sign_exponent, reinterpret_cast<const char*>(&v) + 8, 2);
  return e;
}

encoding encoding_of(soft_extended v) {
  return {v.sign_exponent(), v.significand()};
}

long double native(soft_extended v) {
  long double n = 0;
  const std::uint64_t significand = v.significand();
  const std::uint16_t sign_exponent = v.sign_exponent();
  std::memcpy(&n, &significand, 8);
  std::memcpy(reinterpret_cast<char*>(&n) + 8, &sign_exponent, 2);
  return n;
}

std::uint64_t bits(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

double double_of(std::uint64_t b) {
  double v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

struct tally {
  std::atomic<std::uint64_t> checks{0};
  std::atomic<std::uint64_t> failures{0};
  std::mutex print;
};

class checker {
 public:
  explicit checker(tally* total) : total_(total) {}
  ~checker() { total_->checks += checks_; }
  checker(const checker&) = delete;
  checker& operator=(const checker&) = delete;

  void same(const char* what, const char* family, soft_extended l,
            soft_extended r, encoding soft, encoding x87) {
    ++checks_;
    if (soft == x87) return;
    fail(what, family, l, r,
         format(soft.sign_exponent, soft.significand) + " against x87 " +
             format(x87.sign_exponent, x87.significand));
  }

  void same(const char* what, const char* family, soft_extended l,
            soft_extended r, std::uint64_t soft, std::uint64_t x87) {
    ++checks_;
    if (soft == x87) return;
    char text[64];
    std::snprintf(text, sizeof text, "%016" PRIx64 " against x87 %016" PRIx64,
                  soft, x87);
    fail(what, family, l, r, text);
  }

 private:
  static std::string format(std::uint16_t sign_exponent,
                            std::uint64_t significand) {
    char text[32];
    std::snprintf(text, sizeof text, "%04x:%016" PRIx64,
                  static_cast<unsigned>(sign_exponent), significand);
    return text;
  }

  void fail(const char* what, const char* family, soft_extended l,
            soft_extended r, const std::string& result) {
    if (total_->failures++ >= 20) return;
    const std::lock_guard<std::mutex> lock(total_->print);
    std::printf("FAIL %s (%s) of %s and %s: %s\n", what, family,
                format(l.sign_exponent(), l.significand()).c_str(),
                format(r.sign_exponent(), r.significand()).c_str(),
                result.c_str());
  }

  tally* total_;
  std::uint64_t checks_ = 0;
};

// Everything of one value: its own functions and conversions.
void check_unary(checker& check, const char* family, soft_extended v) {
  const long double n = native(v);
  check.same("to double", family, v, v, bits(static_cast<double>(v)),
             bits(static_cast<double>(n)));
  check.same("absolute", family, v, v, encoding_of(absolute(v)),
             encoding_of(absolute(n)));
  check.same("-", family, v, v, encoding_of(-v), encoding_of(-n));
  check.same("is_finite", family, v, v, is_finite(v), is_finite(n));
  check.same("is_nan", family, v, v, is_nan(v), is_nan(n));
  const soft_extended t = trunc_toward_zero(v);
  const long double nt = trunc_toward_zero(n);
  // glibc's truncl may hand a NaN back with other payload bits.
  if (is_nan(n)) {
    check.same("trunc_toward_zero", family, v, v, is_nan(t), is_nan(nt));
  } else {
    check.same("trunc_toward_zero", family, v, v, encoding_of(t),
               encoding_of(nt));
  }
  if (is_finite(n) && n > -2147483649.0L && n < 2147483648.0L) {
    check.same("to int", family, v, v,
               static_cast<std::uint64_t>(static_cast<int>(v)),
               static_cast<std::uint64_t>(static_cast<int>(n)));
  }
}

void check_pair(checker& check, const char* family, soft_extended l,
                soft_extended r) {
  const long double nl = native(l);
  const long double nr = native(r);
  const soft_extended results[] = {l + r, l - r, l * r, l / r};
  const long double native_results[] = {nl + nr, nl - nr, nl * nr, nl / nr};
  const char* const names[] = {"+", "-", "*", "/"};
  for (int i = 0; i < 4; ++i) {
    check.same(names[i], family, l, r, encoding_of(results[i]),
               encoding_of(native_results[i]));
    check.same(names[i], family, l, r, bits(static_cast<double>(results[i])),
               bits(static_cast<double>(native_results[i])));
  }
  const bool soft_order[] = {l<r, l <= r, l == r, l != r, l >= r, l> r};
  const bool x87_order[] = {
      nl<nr, nl <= nr, nl == nr, nl != nr, nl >= nr, nl> nr};
  for (int i = 0; i < 6; ++i) {
    check.same("comparison", family, l, r, soft_order[i], x87_order[i]);
  }
  check_unary(check, family, l);
}

// The shortcuts through double of a sum, a product and a grid's abscissa
// a + i * h of doubles, against the same formed in x87 and rounded.
void check_shortcuts(checker& check, const char* family, double l, double r,
                     double i) {
  const soft_extended sl(l);
  const soft_extended sr(r);
  const long double nl = l;
  const long double nr = r;
  check.same("sum to double", family, sl, sr, bits(soft_sum_to_double(l, r)),
             bits(static_cast<double>(nl + nr)));
  check.same("product to double", family, sl, sr,
             bits(soft_product_to_double(l, r)),
             bits(static_cast<double>(nl * nr)));
  const long double ni = i;
  check.same("multiply-add to double", family, sl, sr,
             bits(soft_multiply_add_to_double(l, i, r)),
             bits(static_cast<double>(nl + ni * nr)));
}

// The slope of the segment from (x0, y0) to (x1, y1) and the point of its
// line at x.
void check_segment(checker& check, const char* family, double x0, double y0,
                   double x1, double y1, double x) {
  using wide = long double;
  const double slope =
      static_cast<double>((wide{y1} - wide{y0}) / (wide{x1} - wide{x0}));
  check.same("slope to double", family, soft_extended(y1), soft_extended(x1),
             bits(soft_slope_to_double(x0, y0, x1, y1)), bits(slope));
  check.same(
      "line point to double", family, soft_extended(x), soft_extended(slope),
      bits(soft_line_point_to_double(x, x0, y0, slope)),
      bits(static_cast<double>((wide{x} - wide{x0}) * wide{slope} + wide{y0})));
}

// Operand generators.
class operands {
 public:
  explicit operands(std::uint64_t seed) : random_(seed) {}

  std::uint64_t bits64() { return random_(); }
  int below(int n) {
    return static_cast<int>(random_() % static_cast<std::uint64_t>(n));
  }

  // A significand of random bits, or with few bits set and maybe a run of
  // ones at its end: those give exact ties and near ties.
  std::uint64_t significand() {
    switch (below(4)) {
      case 0:
      case 1:
        return top_bit | bits64();
      case 2: {
        // Two or three bits: a product or a sum is then often a tie that
        // only a bit at the far end of the exact result decides.
        if (below(2) == 0) {
          return top_bit | static_cast<std::uint64_t>(below(4)) |
                 std::uint64_t{1} << below(64);
        }
        // A power of two, all ones, or either with a few low bits changed:
        // a sum across a wide gap then lands on or near a tie whose only
        // decider is a bit shifted out below 128.
        const std::uint64_t low = bits64() >> (1 + below(63));
        return below(2) == 0 ? top_bit | low : ~low;
      }
      default:
        break;
    }
    std::uint64_t m = top_bit;
    for (int k = below(5); k > 0; --k) m |= std::uint64_t{1} << below(63);
    if (below(3) == 0) m |= (std::uint64_t{1} << below(64)) - 1;
    return m;
  }

  soft_extended normal(int exponent) {
    exponent = std::clamp(exponent, 1, 0x7ffe);
    return soft_extended::from_bits(
        static_cast<std::uint16_t>((below(2) << 15) | exponent), significand());
  }

  // Any valid encoding: mostly normal, now and then zero, denormal,
  // infinite or NaN (quiet or signaling).
  soft_extended any() {
    const std::uint16_t sign = static_cast<std::uint16_t>(below(2) << 15);
    switch (below(32)) {
      case 0:
        return soft_extended::from_bits(sign, 0);
      case 1:
        return soft_extended::from_bits(sign, (bits64() >> 1) >> below(64));
      case 2:
        return soft_extended::from_bits(sign | 0x7fff, top_bit);
      case 3: {
        std::uint64_t payload = (bits64() >> 1) >> below(64);
        if (payload == 0) payload = 1;
        return soft_extended::from_bits(sign | 0x7fff, top_bit | payload);
      }
      default:
        return normal(1 + below(0x7ffe));
    }
  }

  double any_double() {
    switch (below(8)) {
      case 0:
        return double_of(bits64());
      case 1:  // subnormal
        return double_of((bits64() & 0x800fffffffffffff) >> below(52));
      default: {
        const std::uint64_t exponent =
            static_cast<std::uint64_t>(1023 - 60 + below(121));
        return double_of((bits64() & 0x800fffffffffffff) | exponent << 52);
      }
    }
  }

 private:
  std::mt19937_64 random_;
};

constexpr int bias = 16383;

// A double in [0, 1) with a full significand's worth of random bits.
double uniform_fraction(operands& make) {
  return std::ldexp(static_cast<double>(make.bits64() >> 11), -53);
}

void run_pair(checker& check, operands& make, std::uint64_t index) {
  switch (index % 10) {
    case 0:
      check_pair(check, "random encodings", make.any(), make.any());
      break;
    case 1: {
      const double l = make.any_double();
      const double r = make.any_double();
      check.same("from double", "doubles", soft_extended(l), soft_extended(l),
                 encoding_of(soft_extended(l)),
                 encoding_of(static_cast<long double>(l)));
      check_pair(check, "doubles", soft_extended(l), soft_extended(r));
      check_shortcuts(check, "doubles", l, r,
                      static_cast<double>(make.below(1 << 30)));
      check_segment(check, "doubles", l, r, make.any_double(),
                    make.any_double(), make.any_double());
      const auto i = static_cast<std::int64_t>(make.bits64()) >> make.below(64);
      check.same("from integer", "doubles", soft_extended(i), soft_extended(i),
                 encoding_of(soft_extended(i)),
                 encoding_of(static_cast<long double>(i)));
      const int j = static_cast<int>(make.bits64() >> 32);
      check.same("from int", "doubles", soft_extended(j), soft_extended(j),
                 encoding_of(soft_extended(j)),
                 encoding_of(static_cast<long double>(j)));
      break;
    }
    case 2: {
      // Near ties of + and *: short significands, close exponents.
      const int e = bias - 40 + make.below(80);
      check_pair(check, "near ties", make.normal(e),
                 make.normal(e - make.below(70)));
      break;
    }
    case 3: {
      // Near ties of /: a quotient just off the midpoint of two neighbours.
      const soft_extended divisor = make.normal(bias - 20 + make.below(40));
      const soft_extended quotient = make.normal(bias - 20 + make.below(40));
      const long double q = native(quotient);
      const long double half_unit =
          std::ldexp(1.0L, quotient.biased_exponent() - bias - 64);
      const long double dividend =
          q * native(divisor) + half_unit * native(divisor);
      const encoding d = encoding_of(dividend);
      check_pair(check, "division near ties",
                 soft_extended::from_bits(d.sign_exponent, d.significand),
                 divisor);
      break;
    }
    case 4: {
      // Results among x87's denormals, or past its largest number.
      const int low = 1 + make.below(bias);
      const bool over = make.below(2) == 0;
      const int target =
          over ? 0x7ffe + bias - 2 + make.below(4) : bias + 1 - make.below(70);
      check_pair(check, "x87 denormal and overflow", make.normal(low),
                 make.normal(target - low));
      break;
    }
    case 5: {
      // Products and quotients of doubles that are subnormal in double or
      // overflow it: rounded to 64 bits first, then to double.
      const bool over = make.below(4) == 0;
      const int target = over ? 1020 + make.below(6) : -1022 - make.below(70);
      const int l_exponent = -500 + make.below(1000);
      int r_exponent = target - l_exponent;
      const bool quotient = make.below(2) == 0;
      if (quotient) r_exponent = l_exponent - target;
      if (r_exponent < -1022 || r_exponent > 1023) break;
      const auto double_with = [&](int exponent) {
        return double_of((make.bits64() & 0x800fffffffffffff) |
                         static_cast<std::uint64_t>(exponent + 1023) << 52);
      };
      check_pair(check, "double subnormal and overflow",
                 soft_extended(double_with(l_exponent)),
                 soft_extended(double_with(r_exponent)));
      break;
    }
    case 6: {
      // Extended operands whose results land near double's limits.
      const int target =
          make.below(2) == 0 ? -1022 - make.below(70) : 1020 + make.below(6);
      const int l_exponent = -8000 + make.below(16000);
      check_pair(check, "double limits", make.normal(bias + l_exponent),
                 make.normal(bias + target - l_exponent));
      break;
    }
    case 7: {
      // Ties that only the lowest bit of the exact result decides: a power
      // of two less a number just over half its unit, a product of two
      // three-bit significands pushed a few places into the denormals.
      const auto with = [&](int exponent, std::uint64_t significand) {
        return soft_extended::from_bits(
            static_cast<std::uint16_t>((make.below(2) << 15) | exponent),
            significand);
      };
      const int e = 100 + make.below(0x7ffe - 200);
      check_pair(check, "far-bit ties", with(e, top_bit),
                 with(e - 65 - make.below(3), top_bit | 1));
      const int low = 1 + make.below(bias);
      check_pair(check, "far-bit ties",
                 with(low, top_bit | static_cast<std::uint64_t>(make.below(4))),
                 with(bias - low - make.below(4),
                      top_bit | static_cast<std::uint64_t>(make.below(4))));
      break;
    }
    case 8: {
      // Sums of doubles within a small fraction f of a unit of a midpoint
      // between two doubles (half a unit away, or a quarter below a power
      // of two): rounding to 64 bits first decides where f is below 2^-11.
      const bool quarter = make.below(2) == 0;
      const int exponent = -60 + make.below(121);
      double l = std::ldexp(1.0, exponent);
      if (!quarter) l = double_of(bits(l) | (make.bits64() >> 12));
      const double unit = std::ldexp(1.0, exponent - 52);
      const double f = std::ldexp(static_cast<double>(make.below(8) + 1),
                                  -1 - make.below(52));
      const double away =
          (quarter ? 0.25 : 0.5) * (1 + (make.below(2) == 0 ? f : -f));
      double r = (quarter ? -unit : unit) * away;
      if (make.below(2) == 0) {
        l = -l;
        r = -r;
      }
      check_shortcuts(check, "double midpoints", l, r,
                      static_cast<double>(make.below(1 << 30)));
      // Products and grid steps of short significands, often exact ties.
      const auto short_double = [&] {
        return static_cast<double>(
            native(make.normal(bias - 40 + make.below(80))));
      };
      check_shortcuts(check, "double midpoints", short_double(), short_double(),
                      static_cast<double>(make.below(1 << 30)));
      // Multiply-adds of full significands, a fit's chain steps among them:
      // a product that is a few units of a's last place and lands within a
      // small fraction g of a unit of a midpoint (or a quarter below a power
      // of two), and a product that cancels most of a. Of finite operands:
      // a signaling NaN, which no table can hold, meets x87 arithmetic on a
      // double in memory unquieted, unlike the software type.
      {
        const int a_exponent = -60 + make.below(121);
        const bool power = make.below(2) == 0;
        double a = std::ldexp(1.0, a_exponent);
        if (!power) a = double_of(bits(a) | (make.bits64() >> 12));
        const double a_unit = std::ldexp(1.0, a_exponent - 52);
        const double g = std::ldexp(static_cast<double>(make.below(8) + 1),
                                    -1 - make.below(45));
        const double whole = static_cast<double>(make.below(1000));
        const double near =
            power ? -a_unit * (0.25 + (make.below(2) == 0 ? g : -g))
                  : a_unit * (whole + 0.5 + (make.below(2) == 0 ? g : -g));
        const double i = make.any_double();
        const double h = make.any_double();
        if (std::isfinite(i * h) && std::isfinite(near / i)) {
          check_shortcuts(check, "multiply-adds near midpoints", a, near / i,
                          i);
          const double cancelling =
              -(i * h) *
              (1 + std::ldexp(static_cast<double>(make.below(1 << 20)),
                              -make.below(60)));
          check_shortcuts(check, "multiply-adds cancelling", cancelling, h, i);
          // a + p a power of two 2^k in double, p between 2^k and 2^(k+1):
          // the product's error, up to half of 2^k's unit, lies below it by
          // more than the quarter where the doubles are closer in half the
          // cases.
          const double power_of_two = std::ldexp(1.0, a_exponent);
          const double target =
              std::ldexp(1 + uniform_fraction(make), a_exponent);
          const double other = i == 0 ? 1 : std::fabs(target / i);
          if (std::isfinite(other) && other != 0) {
            const double p = i * other;
            if (p >= power_of_two && p < 2 * power_of_two) {
              check_shortcuts(check, "multiply-adds at powers of two",
                              power_of_two - p, other, i);
            }
          }
        }
      }
      // Segments between neighbouring abscissae, as an interpolation meets
      // them: close ordinates (often exact differences), short significands
      // and random doubles, at a point halfway or anywhere between.
      const double x0 = make.below(2) == 0
                            ? static_cast<double>(make.below(1 << 20))
                            : make.any_double();
      const double x1 = make.below(2) == 0 ? x0 + 1 : short_double();
      const double y0 = make.below(2) == 0 ? short_double() : make.any_double();
      const double y1 =
          make.below(2) == 0
              ? y0 * (1 + std::ldexp(static_cast<double>(make.below(1 << 20)),
                                     -make.below(60)))
              : short_double();
      const double x = make.below(2) == 0 ? x0 + 0.5 : make.any_double();
      check_segment(check, "segments", x0, y0, x1, y1, x);
      // Abscissae a power of two apart, whose quotient is the rounded
      // difference scaled: at either edge of the normal range (where it is
      // rounded again, or overflows) or anywhere.
      {
        const int k = -420 + make.below(841);
        const int edge = make.below(3) == 0   ? 1023
                         : make.below(2) == 0 ? -1022
                                              : -60 + make.below(121);
        const int y_exponent =
            std::clamp(edge + k + 1 - make.below(4), -1074, 1023);
        const double low_y = (make.below(2) == 0 ? -1 : 1) *
                             std::ldexp(1 + uniform_fraction(make), y_exponent);
        const double high_y =
            make.below(2) == 0
                ? -low_y * (1 + uniform_fraction(make))
                : low_y *
                      (1 + std::ldexp(static_cast<double>(make.below(1 << 20)),
                                      -make.below(60)));
        const double dx = std::ldexp(make.below(2) == 0 ? -1.0 : 1.0, k);
        check_segment(check, "segments a power of two wide", 0, low_y, dx,
                      high_y, dx * 0.5);
        // A difference of 54 to 64 bits whose rounding to double is a
        // subnormal quotient's tie (half the least subnormal among them)
        // where the exact one is not: rounding it again would show.
        const int shift = 64 + make.below(336);
        const double tie =
            std::ldexp(static_cast<double>(
                           2 * (make.below(4) == 0
                                    ? 0
                                    : make.bits64() >> (13 + make.below(40))) +
                           1),
                       shift - 1075);
        const double nudge =
            (make.below(2) == 0 ? -1 : 1) *
            std::ldexp(1.0, std::ilogb(tie) - 53 - make.below(10));
        check_segment(check, "subnormal quotients a power of two wide", 0,
                      nudge, std::ldexp(1.0, shift), tie, 1);
      }
      // Quotients whose x87 rounding lands on or next to a midpoint between
      // two doubles, which random operands meet about once in a thousand:
      // searched for here, an x87 division each.
      if (index % 80 != 8) break;
      const double dx = make.below(2) == 0 ? short_double() : make.any_double();
      for (int tries = 0; tries < 8192; ++tries) {
        const double dy = make.any_double();
        const long double q = static_cast<long double>(dy) / dx;
        const std::uint64_t below_double = encoding_of(q).significand & 0x7ff;
        if (below_double >= 0x3fe && below_double <= 0x402) {
          check_segment(check, "quotients near midpoints", 0, 0, dx, dy, 1);
          break;
        }
      }
      break;
    }
    default: {
      // Sums across huge exponent gaps.
      const int gap = make.below(4) == 0 ? make.below(32000) : make.below(200);
      const int e = 1 + make.below(0x7ffe);
      check_pair(check, "exponent gaps", make.normal(e), make.normal(e - gap));
      break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!long_double_is_x87) {
    std::printf("extended differential: skipped, long double is not x87\n");
    return 77;
  }
  const std::uint64_t pairs =
      argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  const std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  tally total;
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      checker check(&total);
      operands make(seed * 1000003 + t);
      for (std::uint64_t i = t; i < pairs; i += threads) {
        run_pair(check, make, i);
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  std::printf("extended differential: %" PRIu64 " operand pairs, %" PRIu64
              " checks, %" PRIu64 " failed\n",
              pairs, total.checks.load(), total.failures.load());
  return total.failures == 0 ? 0 : 1;
}
