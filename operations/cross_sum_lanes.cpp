#include "operations/cross_sum_lanes.h"

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TABFUNC_LANES_AVX2 1
#include <immintrin.h>
#elif defined(__aarch64__) && defined(__ARM_NEON)
#define TABFUNC_LANES_NEON 1
#include <arm_neon.h>
#endif

namespace {

// Where a step's w = product / 2048 + 1/2 lies in its unit interval: a
// step is decided when w is at least this far from every integer. The
// two roundings move the product by at most 1/2 + 2^-3 units (2^-3 being
// 2^61 * 2^-64), that is w by less than 2^-11.6; the residue below is
// computed to within 2^-50.
constexpr double margin = 0x1p-11;

// The steps before lane `flagged` of a group whose steps are `values`.
std::int64_t sum_before(const double* values, int flagged) {
  std::int64_t sum = 0;
  for (int j = 0; j < flagged; ++j) sum += static_cast<std::int64_t>(values[j]);
  return sum;
}

#if defined(TABFUNC_LANES_AVX2)

// Each lane: h + l = x * y exactly (FMA), both scaled by 2^-11 exactly;
// s = floor(h' + 1/2) is the step where the residue r = w - s, formed
// from exact differences, lies within (margin, 1 - margin).
struct avx2_group {
  __m256d step;
  int flags;
};

__attribute__((target("avx2,fma"))) inline avx2_group avx2_steps(
    __m256d x, const double* y) {
  const __m256d unit = _mm256_set1_pd(0x1p-11);
  const __m256d half = _mm256_set1_pd(0.5);
  const __m256d v = _mm256_loadu_pd(y);
  const __m256d h = _mm256_mul_pd(x, v);
  const __m256d l = _mm256_fmsub_pd(x, v, h);
  const __m256d hs = _mm256_mul_pd(h, unit);
  const __m256d s = _mm256_floor_pd(_mm256_add_pd(hs, half));
  const __m256d r = _mm256_add_pd(_mm256_sub_pd(hs, _mm256_sub_pd(s, half)),
                                  _mm256_mul_pd(l, unit));
  const __m256d outside =
      _mm256_or_pd(_mm256_cmp_pd(r, _mm256_set1_pd(margin), _CMP_LT_OQ),
                   _mm256_cmp_pd(r, _mm256_set1_pd(1 - margin), _CMP_GT_OQ));
  return {s, _mm256_movemask_pd(outside)};
}

__attribute__((target("avx2,fma"))) std::size_t avx2_free_steps(
    double scaled_x, const double* y, std::size_t i, std::size_t steps,
    std::int64_t* m) {
  const __m256d x = _mm256_set1_pd(scaled_x);
  // Two sums, so that the adds do not wait on each other.
  __m256d first = _mm256_setzero_pd();
  __m256d second = _mm256_setzero_pd();
  std::int64_t taken = 0;
  for (; i + 8 <= steps; i += 8) {
    const avx2_group a = avx2_steps(x, y + i);
    const avx2_group b = avx2_steps(x, y + i + 4);
    if ((a.flags | b.flags) != 0) {
      alignas(32) double values[8];
      _mm256_store_pd(values, a.step);
      _mm256_store_pd(values + 4, b.step);
      const int flags = a.flags | b.flags << 4;
      const int flagged = __builtin_ctz(static_cast<unsigned>(flags));
      taken += sum_before(values, flagged);
      i += static_cast<std::size_t>(flagged);
      break;
    }
    first = _mm256_add_pd(first, a.step);
    second = _mm256_add_pd(second, b.step);
  }
  alignas(32) double sums[8];
  _mm256_store_pd(sums, first);
  _mm256_store_pd(sums + 4, second);
  *m += taken + sum_before(sums, 8);
  return i;
}

bool avx2_here() {
  static const bool here =
      __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return here;
}

#elif defined(TABFUNC_LANES_NEON)

// The same steps, two lanes to a register.
struct neon_group {
  float64x2_t step;
  int flags;
};

inline neon_group neon_steps(float64x2_t x, const double* y) {
  const float64x2_t unit = vdupq_n_f64(0x1p-11);
  const float64x2_t half = vdupq_n_f64(0.5);
  const float64x2_t v = vld1q_f64(y);
  const float64x2_t h = vmulq_f64(x, v);
  // h - x * v in one rounding, which is exact; its negation is the rest.
  const float64x2_t l = vnegq_f64(vfmsq_f64(h, x, v));
  const float64x2_t hs = vmulq_f64(h, unit);
  const float64x2_t s = vrndmq_f64(vaddq_f64(hs, half));
  const float64x2_t r =
      vaddq_f64(vsubq_f64(hs, vsubq_f64(s, half)), vmulq_f64(l, unit));
  const uint64x2_t outside = vorrq_u64(vcltq_f64(r, vdupq_n_f64(margin)),
                                       vcgtq_f64(r, vdupq_n_f64(1 - margin)));
  return {s, static_cast<int>(vgetq_lane_u64(outside, 0) & 1) |
                 static_cast<int>(vgetq_lane_u64(outside, 1) & 1) << 1};
}

std::size_t neon_free_steps(double scaled_x, const double* y, std::size_t i,
                            std::size_t steps, std::int64_t* m) {
  const float64x2_t x = vdupq_n_f64(scaled_x);
  float64x2_t first = vdupq_n_f64(0);
  float64x2_t second = vdupq_n_f64(0);
  std::int64_t taken = 0;
  for (; i + 4 <= steps; i += 4) {
    const neon_group a = neon_steps(x, y + i);
    const neon_group b = neon_steps(x, y + i + 2);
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

#endif

}  // namespace

std::size_t lane_free_steps(double scaled_x, const double* y, std::size_t i,
                            std::size_t steps, std::int64_t* m) {
#if defined(TABFUNC_LANES_AVX2)
  if (avx2_here()) return avx2_free_steps(scaled_x, y, i, steps, m);
#elif defined(TABFUNC_LANES_NEON)
  return neon_free_steps(scaled_x, y, i, steps, m);
#endif
  (void)scaled_x;
  (void)y;
  (void)steps;
  (void)m;
  return i;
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
