#include "operations/cross_sum/lanes.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TABFUNC_LANES_AVX2 1
#include <immintrin.h>
#elif defined(__aarch64__) && defined(__ARM_NEON)
#define TABFUNC_LANES_NEON 1
#include <arm_neon.h>
#endif

#include "numeric/soft_extended.h"

namespace {

// Where a step's w = product / 2048 lies: a step is decided when w is at
// least this far from every rounding boundary b (an integer plus 1/2). The
// two roundings move the product by at most 1/2 + 2^-3 units (2^-3 being
// 2^61 * 2^-64), that is w by less than 2^-11.6. The lanes measure h, the
// double nearest w, whose ulp u is at most 2^-3 (|w| < 2^50): |h - b| is
// a multiple of u and w lies within u/2 of h, so from |h - b| >= 1.5 *
// 2^-11 follows |w - b| >= 2^-11 > 2^-11.6 for every u (the closest
// where u is 2^-10).
constexpr double margin = lane_free_margin;

// The chain's step vouched for, one lane's rule: p + ep = x * y exactly;
// the product rounded to 64 bits is p + ep64, ep rounded to p's 64-bit
// unit u (ties to even, as p / u is even) by adding and taking away
// 1.5 * 2^52 * u, where p is no power of two (whose unit could be half
// that of x * y, just below it). The exact sum of s and that product is
// t + e, e = (s + p - t) + es + ep64 with es the two-sum's error; each of
// the three additions that form e errs by at most 2^-53 of its result,
// and the sum's rounding to 64 bits moves it by at most 2^-64 of |t| (and
// a hair): t is the chain's sum where every value so near rounds to it,
// within half of t's unit or, toward zero from a power of two, a quarter.
// Factors between 2^-400 and 2^400 (or zero) keep every product and error
// normal; sums outside 2^-960 .. 2^1020 are left to the caller.
constexpr double moderate_low = 0x1p-400;
constexpr double moderate_high = 0x1p400;
constexpr std::uint64_t exponent_mask = 0x7ff0000000000000;
constexpr std::uint64_t fraction_mask = 0x000fffffffffffff;

using soft_extended_detail::bits_of;
using soft_extended_detail::double_of;

bool moderate(double v) {
  const double size = std::fabs(v);
  return size == 0 || (size >= moderate_low && size < moderate_high);
}

bool vouched_rule(double x, double y, double s, double t, double ep) {
  if (FLT_EVAL_METHOD != 0 || !moderate(x) || !moderate(y)) return false;
  const double p = x * y;
  const std::uint64_t p_bits = bits_of(p);
  const std::uint64_t p_exponent = p_bits & exponent_mask;
  if (p_exponent != 0 && (p_bits & fraction_mask) == 0) return false;
  const double c = double_of(p_exponent) * 0x1.8p-11;
  const double ep64 = (ep + c) - c;
  const double tt = s + p;
  const double rp = tt - s;
  const double es = (s - (tt - rp)) + (p - rp);
  const double d = tt - t;
  const double a = es + ep64;
  const double e = d + a;
  const double size = std::fabs(t);
  const double slack =
      size * 0x1p-62 + (std::fabs(e) + std::fabs(d) + std::fabs(a)) * 0x1p-52;
  const std::uint64_t t_bits = bits_of(size);
  const double unit = double_of(t_bits & exponent_mask) * 0x1p-52;
  const double half = unit * 0.5;
  const double below = (t_bits & fraction_mask) == 0 ? unit * 0.25 : half;
  const double away = std::signbit(t) ? -e : e;
  // An exact product whose sum with s lies exactly halfway (or a quarter
  // below a power of two) has 55 bits at most: the chain rounds it once,
  // ties to even, as the double sum did.
  const bool halfway =
      ep == 0 && d == 0 && (std::fabs(es) == half || std::fabs(es) == below);
  return size >= 0x1p-960 && size < 0x1p1020 &&
         ((away + slack < half && away - slack > -below) || halfway);
}

// The steps before lane `flagged` of a group whose steps are `values`.
std::int64_t sum_before(const double* values, int flagged) {
  std::int64_t sum = 0;
  for (int j = 0; j < flagged; ++j) sum += static_cast<std::int64_t>(values[j]);
  return sum;
}

#if defined(TABFUNC_LANES_AVX2)

// Each lane, with x scaled by 2^-11 beforehand: h = x * y rounded to
// double; s, h rounded to the nearest integer, is the step where the
// residue h - s (exact) lies within 1/2 - margin of zero.
struct avx2_group {
  __m256d step;
  __m256d outside;
};

__attribute__((target("avx2,fma"))) inline avx2_group avx2_steps(
    __m256d x, const double* y, __m256d limit) {
  const __m256d v = _mm256_loadu_pd(y);
  const __m256d h = _mm256_mul_pd(x, v);
  const __m256d s =
      _mm256_round_pd(h, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  const __m256d r = _mm256_sub_pd(h, s);
  const __m256d size = _mm256_andnot_pd(_mm256_set1_pd(-0.0), r);
  return {s, _mm256_cmp_pd(size, limit, _CMP_GT_OQ)};
}

__attribute__((target("avx2,fma"))) std::size_t avx2_free_steps(
    double scaled_x, const double* y, std::size_t i, std::size_t steps,
    double within, std::int64_t* m) {
  // The scaling is exact where x stays normal; elsewhere the scalar steps.
  if (scaled_x != 0 && std::fabs(scaled_x) < 0x1p-1000) return i;
  const __m256d x = _mm256_set1_pd(scaled_x * 0x1p-11);
  const __m256d limit = _mm256_set1_pd(within);
  // Two sums, so that the adds do not wait on each other.
  __m256d first = _mm256_setzero_pd();
  __m256d second = _mm256_setzero_pd();
  std::int64_t taken = 0;
  for (; i + 16 <= steps; i += 16) {
    const avx2_group a = avx2_steps(x, y + i, limit);
    const avx2_group b = avx2_steps(x, y + i + 4, limit);
    const avx2_group c = avx2_steps(x, y + i + 8, limit);
    const avx2_group d = avx2_steps(x, y + i + 12, limit);
    if (_mm256_movemask_pd(_mm256_or_pd(_mm256_or_pd(a.outside, b.outside),
                                        _mm256_or_pd(c.outside, d.outside))) !=
        0) {
      alignas(32) double values[16];
      _mm256_store_pd(values, a.step);
      _mm256_store_pd(values + 4, b.step);
      _mm256_store_pd(values + 8, c.step);
      _mm256_store_pd(values + 12, d.step);
      const int flags = _mm256_movemask_pd(a.outside) |
                        _mm256_movemask_pd(b.outside) << 4 |
                        _mm256_movemask_pd(c.outside) << 8 |
                        _mm256_movemask_pd(d.outside) << 12;
      const int flagged = __builtin_ctz(static_cast<unsigned>(flags));
      taken += sum_before(values, flagged);
      i += static_cast<std::size_t>(flagged);
      break;
    }
    first = _mm256_add_pd(first, _mm256_add_pd(a.step, b.step));
    second = _mm256_add_pd(second, _mm256_add_pd(c.step, d.step));
  }
  alignas(32) double sums[8];
  _mm256_store_pd(sums, first);
  _mm256_store_pd(sums + 4, second);
  *m += taken + sum_before(sums, 8);
  return i;
}

// Four of the chain's steps vouched for at once, by vouched_rule: bit k of
// the result is set where the sum t[k] after s[k] is vouched for.
__attribute__((target("avx2,fma"))) inline int avx2_vouched(
    __m256d x, const double* s_in, const double* t_in, const double* y_in,
    int* ties = nullptr) {
  const __m256d s = _mm256_loadu_pd(s_in);
  const __m256d t = _mm256_loadu_pd(t_in);
  const __m256d y = _mm256_loadu_pd(y_in);
  const __m256d magnitude =
      _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff));
  const __m256i exponent =
      _mm256_set1_epi64x(static_cast<long long>(exponent_mask));
  const __m256i fraction =
      _mm256_set1_epi64x(static_cast<long long>(fraction_mask));
  const __m256i zero = _mm256_setzero_si256();
  const __m256d p = _mm256_mul_pd(x, y);
  const __m256d ep = _mm256_fmsub_pd(x, y, p);
  const __m256i p_bits = _mm256_castpd_si256(p);
  const __m256i p_exponent = _mm256_and_si256(p_bits, exponent);
  const __m256i power = _mm256_andnot_si256(
      _mm256_cmpeq_epi64(p_exponent, zero),
      _mm256_cmpeq_epi64(_mm256_and_si256(p_bits, fraction), zero));
  const __m256d c =
      _mm256_mul_pd(_mm256_castsi256_pd(p_exponent), _mm256_set1_pd(0x1.8p-11));
  const __m256d ep64 = _mm256_sub_pd(_mm256_add_pd(ep, c), c);
  const __m256d tt = _mm256_add_pd(s, p);
  const __m256d rp = _mm256_sub_pd(tt, s);
  const __m256d es = _mm256_add_pd(_mm256_sub_pd(s, _mm256_sub_pd(tt, rp)),
                                   _mm256_sub_pd(p, rp));
  const __m256d d = _mm256_sub_pd(tt, t);
  const __m256d a = _mm256_add_pd(es, ep64);
  const __m256d e = _mm256_add_pd(d, a);
  const __m256d size = _mm256_and_pd(t, magnitude);
  const __m256d slack = _mm256_add_pd(
      _mm256_mul_pd(size, _mm256_set1_pd(0x1p-62)),
      _mm256_mul_pd(_mm256_add_pd(_mm256_add_pd(_mm256_and_pd(e, magnitude),
                                                _mm256_and_pd(d, magnitude)),
                                  _mm256_and_pd(a, magnitude)),
                    _mm256_set1_pd(0x1p-52)));
  const __m256i t_bits = _mm256_castpd_si256(size);
  const __m256d unit =
      _mm256_mul_pd(_mm256_castsi256_pd(_mm256_and_si256(t_bits, exponent)),
                    _mm256_set1_pd(0x1p-52));
  const __m256d half = _mm256_mul_pd(unit, _mm256_set1_pd(0.5));
  const __m256d below =
      _mm256_blendv_pd(half, _mm256_mul_pd(unit, _mm256_set1_pd(0.25)),
                       _mm256_castsi256_pd(_mm256_cmpeq_epi64(
                           _mm256_and_si256(t_bits, fraction), zero)));
  const __m256d away = _mm256_xor_pd(e, _mm256_andnot_pd(magnitude, t));
  const __m256d y_size = _mm256_and_pd(y, magnitude);
  __m256d ok = _mm256_or_pd(
      _mm256_cmp_pd(y_size, _mm256_setzero_pd(), _CMP_EQ_OQ),
      _mm256_and_pd(
          _mm256_cmp_pd(y_size, _mm256_set1_pd(moderate_low), _CMP_GE_OQ),
          _mm256_cmp_pd(y_size, _mm256_set1_pd(moderate_high), _CMP_LT_OQ)));
  ok = _mm256_andnot_pd(_mm256_castsi256_pd(power), ok);
  ok = _mm256_and_pd(ok,
                     _mm256_cmp_pd(size, _mm256_set1_pd(0x1p-960), _CMP_GE_OQ));
  ok = _mm256_and_pd(ok,
                     _mm256_cmp_pd(size, _mm256_set1_pd(0x1p1020), _CMP_LT_OQ));
  const __m256d near = _mm256_and_pd(
      _mm256_cmp_pd(_mm256_add_pd(away, slack), half, _CMP_LT_OQ),
      _mm256_cmp_pd(_mm256_sub_pd(away, slack),
                    _mm256_sub_pd(_mm256_setzero_pd(), below), _CMP_GT_OQ));
  const __m256d es_size = _mm256_and_pd(es, magnitude);
  const __m256d halfway = _mm256_and_pd(
      _mm256_and_pd(_mm256_cmp_pd(ep, _mm256_setzero_pd(), _CMP_EQ_OQ),
                    _mm256_cmp_pd(d, _mm256_setzero_pd(), _CMP_EQ_OQ)),
      _mm256_or_pd(_mm256_cmp_pd(es_size, half, _CMP_EQ_OQ),
                   _mm256_cmp_pd(es_size, below, _CMP_EQ_OQ)));
  ok = _mm256_and_pd(ok, _mm256_or_pd(near, halfway));
  if (ties != nullptr)
    *ties = _mm256_movemask_pd(_mm256_andnot_pd(near, halfway));
  return _mm256_movemask_pd(ok);
}

// The guesses of steps [from, to) after the sum v: one rounding each,
// the chain's sum but near a midpoint.
__attribute__((target("avx2,fma"))) inline double avx2_guesses(
    double x, const double* y, std::size_t from, std::size_t to, double v,
    double* sums) {
  for (std::size_t j = from; j < to; ++j) {
    v = __builtin_fma(x, y[j], v);
    sums[j + 1] = v;
  }
  return v;
}

__attribute__((target("avx2,fma"))) std::size_t avx2_chain_steps(
    double x, const double* y, std::size_t count, double* sums) {
  if (!moderate(x)) return 0;
  // Each group's guesses are made while the one before is vouched for.
  double v =
      avx2_guesses(x, y, 0, std::min<std::size_t>(count, 4), sums[0], sums);
  const __m256d lanes = _mm256_set1_pd(x);
  std::size_t k = 0;
  for (; k + 4 <= count; k += 4) {
    v = avx2_guesses(x, y, k + 4, std::min(count, k + 8), v, sums);
    const int ok = avx2_vouched(lanes, sums + k, sums + k + 1, y + k);
    if (ok != 15) {
      return k + static_cast<std::size_t>(
                     __builtin_ctz(static_cast<unsigned>(~ok)));
    }
  }
  for (; k < count; ++k) {
    const double p = x * y[k];
    if (!vouched_rule(x, y[k], sums[k], sums[k + 1],
                      __builtin_fma(x, y[k], -p))) {
      return k;
    }
  }
  return count;
}

// The walk's notes of four sums after s, where they are vouched for; bit
// k of the result is set where step k is vouched for and inside.
struct avx2_rooms {
  __m256d low;
  __m256d high;
  int inside;
  int changed;
  int top;  // sums in binade top
};

__attribute__((target("avx2,fma"))) inline avx2_rooms avx2_walk_notes(
    const double* s_in, const double* t_in, __m256d top_limit,
    __m256d per_unit) {
  const __m256d s = _mm256_loadu_pd(s_in);
  const __m256d t = _mm256_loadu_pd(t_in);
  const __m256d magnitude =
      _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff));
  const __m256d size = _mm256_and_pd(t, magnitude);
  const __m256d negative = _mm256_andnot_pd(magnitude, t);
  const __m256d power = _mm256_and_pd(
      t, _mm256_castsi256_pd(
             _mm256_set1_epi64x(static_cast<long long>(exponent_mask))));
  const __m256d unit = _mm256_mul_pd(power, _mm256_set1_pd(0x1p-52));
  const __m256d two_units = _mm256_add_pd(unit, unit);
  // Exact: each difference is of values within a factor of two, and the
  // units taken away are multiples of the sum's unit.
  const __m256d over = _mm256_sub_pd(size, power);
  const __m256d under = _mm256_sub_pd(_mm256_add_pd(power, power), size);
  const __m256d over_room = _mm256_sub_pd(over, two_units);
  const __m256d under_room = _mm256_sub_pd(under, two_units);
  const __m256d under_room_negative = _mm256_sub_pd(under_room, unit);
  // Toward zero and away from it for a positive sum, the other way round
  // for a negative one.
  const __m256d mask = _mm256_castsi256_pd(_mm256_cmpeq_epi64(
      _mm256_castpd_si256(negative), _mm256_setzero_si256()));
  const __m256d low_room =
      _mm256_blendv_pd(under_room_negative, over_room, mask);
  const __m256d high_room = _mm256_blendv_pd(over_room, under_room, mask);
  __m256d ok = _mm256_cmp_pd(size, _mm256_set1_pd(0x1p-1022), _CMP_GE_OQ);
  ok = _mm256_and_pd(ok, _mm256_cmp_pd(size, top_limit, _CMP_LT_OQ));
  ok = _mm256_and_pd(ok,
                     _mm256_cmp_pd(low_room, _mm256_setzero_pd(), _CMP_GE_OQ));
  ok = _mm256_and_pd(ok,
                     _mm256_cmp_pd(high_room, _mm256_setzero_pd(), _CMP_GE_OQ));
  const __m256i codes = _mm256_srli_epi64(_mm256_castpd_si256(t), 52);
  const __m256i before = _mm256_srli_epi64(_mm256_castpd_si256(s), 52);
  const int changed = _mm256_movemask_pd(_mm256_castsi256_pd(
                          _mm256_cmpeq_epi64(codes, before))) ^
                      15;
  const int in_top = _mm256_movemask_pd(_mm256_cmp_pd(
      size, _mm256_mul_pd(top_limit, _mm256_set1_pd(0.5)), _CMP_GE_OQ));
  return {_mm256_floor_pd(_mm256_mul_pd(low_room, per_unit)),
          _mm256_floor_pd(_mm256_mul_pd(high_room, per_unit)),
          _mm256_movemask_pd(ok), changed, in_top};
}

__attribute__((target("avx2,fma"))) std::size_t avx2_walk_steps(
    double x, const double* y, std::size_t count, double* sums, int top,
    bool stop_at_tie, lane_walk* walk) {
  if (!moderate(x)) return 0;
  // The guesses of the first group; each group's are made while the one
  // before is vouched for, so that the lanes' work overlaps the chain of
  // guesses.
  double v =
      avx2_guesses(x, y, 0, std::min<std::size_t>(count, 4), sums[0], sums);
  const __m256d lanes = _mm256_set1_pd(x);
  // 2^(top+1) and 2^(52-top), normal for the tops allowed.
  const __m256d top_limit = _mm256_set1_pd(
      double_of(static_cast<std::uint64_t>(top + 1 + 1023) << 52));
  const __m256d per_unit = _mm256_set1_pd(
      double_of(static_cast<std::uint64_t>(52 - top + 1023) << 52));
  const __m256d none = _mm256_set1_pd(0x1p60);
  __m256d low = none;
  __m256d high = none;
  std::size_t quiet = walk->quiet;
  std::size_t k = 0;
  for (; k + 4 <= count; k += 4) {
    v = avx2_guesses(x, y, k + 4, std::min(count, k + 8), v, sums);
    int ties = 0;
    const int vouched =
        avx2_vouched(lanes, sums + k, sums + k + 1, y + k, &ties);
    const avx2_rooms rooms =
        avx2_walk_notes(sums + k, sums + k + 1, top_limit, per_unit);
    // A tie in binade top is left to the caller, whose D it may split.
    const int ok =
        vouched & rooms.inside & ~(stop_at_tie ? ties & rooms.top : 0);
    // The lanes before the first that fails count.
    const int taken = ok == 15 ? 4 : __builtin_ctz(static_cast<unsigned>(~ok));
    const int kept = (1 << taken) - 1;
    const __m256d keep = _mm256_castsi256_pd(_mm256_cmpgt_epi64(
        _mm256_set1_epi64x(taken), _mm256_set_epi64x(3, 2, 1, 0)));
    low = _mm256_min_pd(low, _mm256_blendv_pd(none, rooms.low, keep));
    high = _mm256_min_pd(high, _mm256_blendv_pd(none, rooms.high, keep));
    const int changed = rooms.changed & kept;
    quiet = changed != 0
                ? static_cast<std::size_t>(
                      taken - 1 -
                      (31 - __builtin_clz(static_cast<unsigned>(changed))))
                : quiet + static_cast<std::size_t>(taken);
    if (taken < 4) {
      k += static_cast<std::size_t>(taken);
      break;
    }
  }
  alignas(32) double lows[4];
  alignas(32) double highs[4];
  _mm256_store_pd(lows, low);
  _mm256_store_pd(highs, high);
  for (int j = 0; j < 4; ++j) {
    walk->low_room = std::min(walk->low_room, lows[j]);
    walk->high_room = std::min(walk->high_room, highs[j]);
  }
  walk->quiet = quiet;
  // A tail of fewer than four steps is left to the caller.
  return std::min(k, count - count % 4);
}

bool avx2_here() {
  static const bool here =
      __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return here;
}

bool avx512_here() {
  static const bool here = __builtin_cpu_supports("avx512f");
  return here;
}

// The free steps eight lanes to a register, where the processor has them:
// the same rule as avx2_free_steps, lane for lane. A group of 32 steps is
// tested at once, by the largest of its residues: |h - s| is not negative,
// so its bits order as unsigned integers, a nan's above all (a nan is
// never taken, as in the AVX2 lanes). Only a group with a step to stop at
// is looked at lane by lane.
__attribute__((target("avx512f"))) inline __m512i avx512_residue(__m512d h,
                                                                 __m512d s) {
  return _mm512_and_si512(_mm512_castpd_si512(_mm512_sub_pd(h, s)),
                          _mm512_set1_epi64(0x7fffffffffffffff));
}

__attribute__((target("avx512f"))) std::size_t avx512_free_steps(
    double scaled_x, const double* y, std::size_t i, std::size_t steps,
    double within, std::int64_t* m) {
  if (scaled_x != 0 && std::fabs(scaled_x) < 0x1p-1000) return i;
  const __m512d x = _mm512_set1_pd(scaled_x * 0x1p-11);
  const __m512i limit = _mm512_castpd_si512(_mm512_set1_pd(within));
  __m512d first = _mm512_setzero_pd();
  __m512d second = _mm512_setzero_pd();
  for (; i + 32 <= steps; i += 32) {
    __m512d h[4];
    __m512d s[4];
    __m512i residue[4];
    for (std::size_t g = 0; g < 4; ++g) {
      h[g] = _mm512_mul_pd(x, _mm512_loadu_pd(y + i + 8 * g));
      // Masked, with h as the source, where the unmasked form would read
      // an undefined register (which GCC warns of).
      s[g] = _mm512_mask_roundscale_pd(
          h[g], 0xff, h[g], _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
      residue[g] = avx512_residue(h[g], s[g]);
    }
    // Masked, as roundscale above.
    const __m512i low =
        _mm512_mask_max_epu64(residue[0], 0xff, residue[0], residue[1]);
    const __m512i high =
        _mm512_mask_max_epu64(residue[2], 0xff, residue[2], residue[3]);
    const __m512i most = _mm512_mask_max_epu64(low, 0xff, low, high);
    if (_mm512_cmpgt_epu64_mask(most, limit) == 0) {
      first = _mm512_add_pd(first, _mm512_add_pd(s[0], s[1]));
      second = _mm512_add_pd(second, _mm512_add_pd(s[2], s[3]));
      continue;
    }
    // The steps before the first one outside, added lane-masked.
    std::size_t g = 0;
    __mmask8 outside = 0;
    for (; g < 4; ++g) {
      outside = _mm512_cmpgt_epu64_mask(residue[g], limit);
      if (outside != 0) break;
      first = _mm512_add_pd(first, s[g]);
    }
    const auto flagged =
        static_cast<unsigned>(__builtin_ctz(static_cast<unsigned>(outside)));
    const auto before = static_cast<__mmask8>((1u << flagged) - 1);
    second = _mm512_mask_add_pd(second, before, second, s[g]);
    i += 8 * g + flagged;
    break;
  }
  // Exact: every value is an integer and their sum below 2^53.
  alignas(64) double sums[8];
  _mm512_store_pd(sums, _mm512_add_pd(first, second));
  *m += sum_before(sums, 8);
  return i;
}

#elif defined(TABFUNC_LANES_NEON)

// The same steps, two lanes to a register.
struct neon_group {
  float64x2_t step;
  int flags;
};

inline neon_group neon_steps(float64x2_t x, const double* y,
                             float64x2_t limit) {
  const float64x2_t v = vld1q_f64(y);
  const float64x2_t h = vmulq_f64(x, v);
  const float64x2_t s = vrndnq_f64(h);
  const float64x2_t r = vsubq_f64(h, s);
  const uint64x2_t outside = vcgtq_f64(vabsq_f64(r), limit);
  return {s, static_cast<int>(vgetq_lane_u64(outside, 0) & 1) |
                 static_cast<int>(vgetq_lane_u64(outside, 1) & 1) << 1};
}

std::size_t neon_free_steps(double scaled_x, const double* y, std::size_t i,
                            std::size_t steps, double within, std::int64_t* m) {
  // The scaling is exact where x stays normal; elsewhere the scalar steps.
  if (scaled_x != 0 && std::fabs(scaled_x) < 0x1p-1000) return i;
  const float64x2_t x = vdupq_n_f64(scaled_x * 0x1p-11);
  const float64x2_t limit = vdupq_n_f64(within);
  float64x2_t first = vdupq_n_f64(0);
  float64x2_t second = vdupq_n_f64(0);
  std::int64_t taken = 0;
  for (; i + 4 <= steps; i += 4) {
    const neon_group a = neon_steps(x, y + i, limit);
    const neon_group b = neon_steps(x, y + i + 2, limit);
    if ((a.flags | b.flags) != 0) {
      double values[4];
      vst1q_f64(values, a.step);
      vst1q_f64(values + 2, b.step);
      const int flags = a.flags | b.flags << 2;
      const int flagged = __builtin_ctz(static_cast<unsigned>(flags));
      taken += sum_before(values, flagged);
      i += static_cast<std::size_t>(flagged);
      break;
    }
    first = vaddq_f64(first, a.step);
    second = vaddq_f64(second, b.step);
  }
  double sums[4];
  vst1q_f64(sums, first);
  vst1q_f64(sums + 2, second);
  *m += taken + sum_before(sums, 4);
  return i;
}

// Two of the chain's steps vouched for at once, by vouched_rule.
inline int neon_vouched(float64x2_t x, const double* s_in, const double* t_in,
                        const double* y_in) {
  const float64x2_t s = vld1q_f64(s_in);
  const float64x2_t t = vld1q_f64(t_in);
  const float64x2_t y = vld1q_f64(y_in);
  const uint64x2_t exponent = vdupq_n_u64(exponent_mask);
  const uint64x2_t fraction = vdupq_n_u64(fraction_mask);
  const uint64x2_t zero = vdupq_n_u64(0);
  const float64x2_t p = vmulq_f64(x, y);
  const float64x2_t ep = vfmaq_f64(vnegq_f64(p), x, y);
  const uint64x2_t p_bits = vreinterpretq_u64_f64(p);
  const uint64x2_t p_exponent = vandq_u64(p_bits, exponent);
  const uint64x2_t power =
      vbicq_u64(vceqq_u64(vandq_u64(p_bits, fraction), zero),
                vceqq_u64(p_exponent, zero));
  const float64x2_t c =
      vmulq_f64(vreinterpretq_f64_u64(p_exponent), vdupq_n_f64(0x1.8p-11));
  const float64x2_t ep64 = vsubq_f64(vaddq_f64(ep, c), c);
  const float64x2_t tt = vaddq_f64(s, p);
  const float64x2_t rp = vsubq_f64(tt, s);
  const float64x2_t es =
      vaddq_f64(vsubq_f64(s, vsubq_f64(tt, rp)), vsubq_f64(p, rp));
  const float64x2_t d = vsubq_f64(tt, t);
  const float64x2_t a = vaddq_f64(es, ep64);
  const float64x2_t e = vaddq_f64(d, a);
  const float64x2_t size = vabsq_f64(t);
  const float64x2_t slack = vaddq_f64(
      vmulq_f64(size, vdupq_n_f64(0x1p-62)),
      vmulq_f64(vaddq_f64(vaddq_f64(vabsq_f64(e), vabsq_f64(d)), vabsq_f64(a)),
                vdupq_n_f64(0x1p-52)));
  const uint64x2_t t_bits = vreinterpretq_u64_f64(size);
  const float64x2_t unit = vmulq_f64(
      vreinterpretq_f64_u64(vandq_u64(t_bits, exponent)), vdupq_n_f64(0x1p-52));
  const float64x2_t half = vmulq_f64(unit, vdupq_n_f64(0.5));
  const float64x2_t below =
      vbslq_f64(vceqq_u64(vandq_u64(t_bits, fraction), zero),
                vmulq_f64(unit, vdupq_n_f64(0.25)), half);
  const float64x2_t away = vreinterpretq_f64_u64(veorq_u64(
      vreinterpretq_u64_f64(e),
      vandq_u64(vreinterpretq_u64_f64(t), vdupq_n_u64(0x8000000000000000))));
  const float64x2_t y_size = vabsq_f64(y);
  uint64x2_t ok =
      vorrq_u64(vceqq_f64(y_size, vdupq_n_f64(0)),
                vandq_u64(vcgeq_f64(y_size, vdupq_n_f64(moderate_low)),
                          vcltq_f64(y_size, vdupq_n_f64(moderate_high))));
  ok = vbicq_u64(ok, power);
  ok = vandq_u64(ok, vcgeq_f64(size, vdupq_n_f64(0x1p-960)));
  ok = vandq_u64(ok, vcltq_f64(size, vdupq_n_f64(0x1p1020)));
  const uint64x2_t near =
      vandq_u64(vcltq_f64(vaddq_f64(away, slack), half),
                vcgtq_f64(vsubq_f64(away, slack), vnegq_f64(below)));
  const float64x2_t es_size = vabsq_f64(es);
  const uint64x2_t halfway = vandq_u64(
      vandq_u64(vceqq_f64(ep, vdupq_n_f64(0)), vceqq_f64(d, vdupq_n_f64(0))),
      vorrq_u64(vceqq_f64(es_size, half), vceqq_f64(es_size, below)));
  ok = vandq_u64(ok, vorrq_u64(near, halfway));
  return static_cast<int>(vgetq_lane_u64(ok, 0) & 1) |
         static_cast<int>(vgetq_lane_u64(ok, 1) & 1) << 1;
}

std::size_t neon_chain_steps(double x, const double* y, std::size_t count,
                             double* sums) {
  if (!moderate(x)) return 0;
  // Each pair's guesses are made while the pair before is vouched for, and
  // none past the first step that fails.
  double v = sums[0];
  for (std::size_t k = 0; k < std::min<std::size_t>(count, 2); ++k) {
    v = std::fma(x, y[k], v);
    sums[k + 1] = v;
  }
  const float64x2_t lanes = vdupq_n_f64(x);
  std::size_t k = 0;
  for (; k + 2 <= count; k += 2) {
    for (std::size_t j = k + 2; j < std::min(count, k + 4); ++j) {
      v = std::fma(x, y[j], v);
      sums[j + 1] = v;
    }
    const int ok = neon_vouched(lanes, sums + k, sums + k + 1, y + k);
    if (ok != 3) return k + ((ok & 1) != 0 ? 1 : 0);
  }
  for (; k < count; ++k) {
    const double p = x * y[k];
    if (!vouched_rule(x, y[k], sums[k], sums[k + 1], std::fma(x, y[k], -p))) {
      return k;
    }
  }
  return count;
}
#endif

}  // namespace

std::size_t lane_free_steps(double scaled_x, const double* y, std::size_t i,
                            std::size_t steps, std::int64_t* m) {
  return lane_free_steps_within(scaled_x, y, i, steps, 0.5 - margin, m);
}

std::size_t lane_free_steps_within(double scaled_x, const double* y,
                                   std::size_t i, std::size_t steps,
                                   double within, std::int64_t* m) {
#if defined(TABFUNC_LANES_AVX2)
  if (avx512_here()) return avx512_free_steps(scaled_x, y, i, steps, within, m);
  if (avx2_here()) return avx2_free_steps(scaled_x, y, i, steps, within, m);
#elif defined(TABFUNC_LANES_NEON)
  return neon_free_steps(scaled_x, y, i, steps, within, m);
#endif
  (void)within;
  (void)scaled_x;
  (void)y;
  (void)steps;
  (void)m;
  return i;
}

std::size_t lane_chain_steps(double x, const double* y, std::size_t count,
                             double* sums) {
#if defined(TABFUNC_LANES_AVX2)
  if (avx2_here()) return avx2_chain_steps(x, y, count, sums);
#elif defined(TABFUNC_LANES_NEON)
  return neon_chain_steps(x, y, count, sums);
#endif
  (void)x;
  (void)y;
  (void)count;
  (void)sums;
  return 0;
}

std::size_t lane_walk_steps(double x, const double* y, std::size_t count,
                            double* sums, int top, bool stop_at_tie,
                            lane_walk* walk) {
#if defined(TABFUNC_LANES_AVX2)
  if (avx2_here()) {
    return avx2_walk_steps(x, y, count, sums, top, stop_at_tie, walk);
  }
#endif
  (void)x;
  (void)y;
  (void)count;
  (void)sums;
  (void)top;
  (void)stop_at_tie;
  (void)walk;
  return 0;
}

bool lane_walk_available() {
#if defined(TABFUNC_LANES_AVX2)
  return avx2_here();
#else
  return false;
#endif
}

bool chain_step_vouched(double x, double y, double s, double t, double ep) {
  return vouched_rule(x, y, s, t, ep);
}

bool lanes_available() {
#if defined(TABFUNC_LANES_AVX2)
  return avx2_here();
#elif defined(TABFUNC_LANES_NEON)
  return true;
#else
  return false;
#endif
}
