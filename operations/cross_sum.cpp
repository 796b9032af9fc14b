#include "operations/cross_sum.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace {

// The chain: sum += x * y_l over [first, end), each update rounded to double.
double add_products(double sum, extended x, const point* first,
                    const point* end) {
  for (const point* l = first; l != end; ++l) {
    sum = static_cast<double>(extended(sum) + x * extended(l->y));
  }
  return sum;
}

// The block model stands on the x87 format: a 64-bit significand, and an
// exponent range in which every scaled product below stays normal.
constexpr bool model_applies =
    std::is_same<extended, long double>::value &&
    std::numeric_limits<long double>::digits == 64 &&
    std::numeric_limits<long double>::min_exponent == -16381 &&
    std::numeric_limits<double>::digits == 53 &&
    std::numeric_limits<double>::min_exponent == -1021;

// Inside a binade [2^e, 2^(e+1)) the sum is m * 2^(e-52) with m in
// [2^52, 2^53). A step adds q, the product in units of the extended ulp
// 2^(e-63) rounded to an integer (the extended sum's rounding, as the sum
// is a multiple of that unit), then rounds m * 2048 + q to a multiple of
// 2048, ties to even m. So a step changes m by round(q / 2048), which
// depends on m only through its last bit, and only on a tie. This holds
// while m * 2048 + q keeps a unit of margin inside [2^63, 2^64): then the
// exact sum lies in the binade too, and the rounded m does not reach 2^53.
// With t = (m before the step) + floor(q / 2048), that is t in
// [lowest_t, highest_t].
constexpr std::int64_t lowest_t = (std::int64_t{1} << 52) + 1;
constexpr std::int64_t highest_t = (std::int64_t{1} << 53) - 2;
// Offsets of t from the block's start; the empty range is far from any
// real one, and stays so when shifted by one.
constexpr std::int64_t no_low = std::int64_t{1} << 62;
constexpr std::int64_t no_high = -no_low;
// Steps between checks that the change of m stays below 2^53: with
// |q| < 2^62 a chunk moves m by less than 2^61, so nothing overflows.
constexpr std::size_t chunk_steps = 1024;

// A double's fields: sign and biased exponent above the 52 bits of the
// fraction. Read and written directly, as the library's frexp and ldexp
// cost more than a block's join.
constexpr int fraction_bits = 52;
constexpr std::uint64_t fraction_mask = (std::uint64_t{1} << fraction_bits) - 1;
constexpr int exponent_bias = 1023;

std::uint64_t bits_of(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

double from_bits(std::uint64_t bits) {
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// 2^e for e from -2044 to 2046, exact: the product of two doubles.
long double power_of_two(int e) {
  const int half = e / 2;
  return static_cast<long double>(
             from_bits(static_cast<std::uint64_t>(half + exponent_bias)
                       << fraction_bits)) *
         from_bits(static_cast<std::uint64_t>(e - half + exponent_bias)
                   << fraction_bits);
}

// A block's steps run for an assumed binade, sign and even starting m.
// Until the first tie the parity of the start does not matter; at it, an
// odd start rounds the other way, one step up or down, and leaves the same
// even m, so that every later step is the same for both starts and only
// shifts by that one.
struct block_run {
  std::int64_t change;     // of m over the block, from an even start
  std::int64_t low, high;  // t - start, up to and with the first tie
  std::int64_t low_after;  // t - start after the first tie, even start
  std::int64_t high_after;
  int exponent;
  bool modelled;  // false: the model cannot run this block at all
  bool negative;
  bool tie;
  bool odd_goes_up;  // at the first tie, an odd start takes one more
};

// Runs the steps of one chunk of q on `run`'s bookkeeping, and meanwhile
// rounds the next chunk's products, which the x87 unit does while the
// integer units step. A step's t lies within one below the change that
// follows it, so the changes, made one lower at the end, bound t. With
// `ranges` false the caller bounds t itself and only the change is kept.
template <bool ranges>
void step_chunk(const std::int64_t* q, std::size_t count, long double scaled_x,
                const double* next_y, std::size_t next_count,
                std::int64_t* next_q, std::int64_t* change, std::int64_t* low,
                std::int64_t* high, bool* tie, block_run* run) {
  std::int64_t c = *change;
  std::int64_t lo = *low;
  std::int64_t hi = *high;
  const auto step_one = [&](std::int64_t qi) {
    const std::int64_t up = qi + 1024;
    // >> of a negative value floors (arithmetic shift, as on every
    // compiler that has the x87 format).
    std::int64_t step = up >> 11;
    if ((up & 2047) == 0) {
      // A tie goes to the even m: from an even start, m's parity is the
      // change's.
      const bool rounds_down = ((c + step) & 1) != 0;
      if (rounds_down) --step;
      c += step;
      if (!*tie) {
        *tie = true;
        run->low = std::min(lo, c);
        run->high = std::max(hi, c);
        run->odd_goes_up = rounds_down;
        lo = no_low;
        hi = no_high;
        return;
      }
    } else {
      c += step;
    }
    if (ranges) {
      lo = std::min(lo, c);
      hi = std::max(hi, c);
    }
  };
  // The next chunk is never longer than this one.
  for (std::size_t i = 0; i < next_count; ++i) {
    next_q[i] = std::llrint(scaled_x * static_cast<long double>(next_y[i]));
    step_one(q[i]);
  }
  for (std::size_t i = next_count; i < count; ++i) step_one(q[i]);
  *change = c;
  *low = lo;
  *high = hi;
}

// The model over the products x * y[l], l < steps, with the binade
// and sign of `estimate`, the running sum guessed for the block's start.
// y_bound is the greatest |y_l|, y_finite says whether all y_l are finite.
void model_block(long double x, const double* y, std::size_t steps,
                 long double estimate, long double y_bound, bool y_finite,
                 block_run* run) {
  run->modelled = false;
  if (!y_finite || !std::isfinite(x) || !std::isfinite(estimate) ||
      estimate == 0) {
    return;
  }
  // The guess, rounded to double, names the binade; a normal one only.
  if (!(std::fabs(estimate) <= std::numeric_limits<double>::max())) return;
  const std::uint64_t guess = bits_of(static_cast<double>(estimate));
  const auto biased = static_cast<int>(guess >> fraction_bits & 2047);
  if (biased == 0 || biased == 2047) return;
  const int exponent = biased - exponent_bias;
  const bool negative = estimate < 0;
  // x scaled to the unit of q, signed so that q adds to the magnitude.
  // Scaling by a power of two is exact and commutes with the rounding of
  // the product to extended, as no scaled product leaves the normal range.
  const long double scaled_x =
      (negative ? -x : x) * power_of_two(63 - exponent);
  // Every |q| stays below 2^62: std::llrint is then defined, and no sum
  // below overflows.
  const long double q_bound = std::fabs(scaled_x) * y_bound;
  if (!(q_bound < 0x1p62L)) return;

  // Where the guessed start is far from the binade's ends, compared with
  // how far the block can move m at all, that bound stands for t's range
  // and the steps need not track it.
  const long double reach =
      (static_cast<long double>(steps) + 1) * (q_bound / 2048 + 2);
  const auto start = static_cast<std::int64_t>(
      (guess & fraction_mask) | (std::uint64_t{1} << fraction_bits));
  const auto margin = static_cast<long double>(std::min(
      start - (std::int64_t{1} << 52), (std::int64_t{1} << 53) - start));
  const bool ranges = !(reach < 0x1p50L && 2 * reach + 0x1p32L < margin);

  std::int64_t change = 0;
  std::int64_t low = no_low;
  std::int64_t high = no_high;
  bool tie = false;
  std::int64_t chunks[2][chunk_steps];
  std::size_t count = std::min(chunk_steps, steps);
  for (std::size_t i = 0; i < count; ++i) {
    chunks[0][i] = std::llrint(scaled_x * static_cast<long double>(y[i]));
  }
  for (std::size_t done = 0, which = 0; done < steps; which ^= 1) {
    const std::size_t next = done + count;
    const std::size_t next_count = std::min(chunk_steps, steps - next);
    if (ranges) {
      step_chunk<true>(chunks[which], count, scaled_x, y + next, next_count,
                       chunks[which ^ 1], &change, &low, &high, &tie, run);
    } else {
      step_chunk<false>(chunks[which], count, scaled_x, y + next, next_count,
                        chunks[which ^ 1], &change, &low, &high, &tie, run);
    }
    if (change >= (std::int64_t{1} << 53) ||
        change <= -(std::int64_t{1} << 53)) {
      return;
    }
    done = next;
    count = next_count;
  }
  if (!ranges) {
    const auto bound = static_cast<std::int64_t>(reach);
    run->low = -bound;
    run->high = bound;
    run->low_after = no_low;
    run->high_after = no_high;
  } else if (tie) {
    run->low -= 1;
    run->low_after = low - 1;
    run->high_after = high;
  } else {
    run->low = low - 1;
    run->high = high;
    run->low_after = no_low;
    run->high_after = no_high;
  }
  run->change = change;
  run->exponent = exponent;
  run->negative = negative;
  run->tie = tie;
  run->modelled = true;
}

// The running sum after the block, from its summary and the true sum at
// its start; false, *sum unchanged, when the model cannot vouch for it.
bool apply_model(const block_run& run, double* sum) {
  if (!run.modelled) return false;
  const std::uint64_t bits = bits_of(*sum);
  const auto biased = static_cast<int>(bits >> fraction_bits & 2047);
  // Zero, subnormal, infinite and nan sums are outside every binade.
  if ((bits >> 63 != 0) != run.negative ||
      biased - exponent_bias != run.exponent || biased == 0 || biased == 2047) {
    return false;
  }
  const auto start = static_cast<std::int64_t>(
      (bits & fraction_mask) | (std::uint64_t{1} << fraction_bits));
  const std::int64_t shift =
      run.tie && (start & 1) != 0 ? (run.odd_goes_up ? 1 : -1) : 0;
  const std::int64_t low = std::min(run.low, run.low_after + shift);
  const std::int64_t high = std::max(run.high, run.high_after + shift);
  if (start + low < lowest_t || start + high > highest_t) return false;
  // The end lies in the same binade: only the fraction changes.
  const auto end = static_cast<std::uint64_t>(start + run.change + shift);
  *sum = from_bits((bits & ~fraction_mask) | (end & fraction_mask));
  return true;
}

// The serial chain over one block. Once the sum is infinite or nan, a
// finite product leaves it as it is, so only the others need a step.
double redo_block(double sum, double x, const point* first, const point* end) {
  if (std::isfinite(sum) || !std::isfinite(x)) {
    return add_products(sum, x, first, end);
  }
  for (const point* l = first; l != end; ++l) {
    if (!std::isfinite(l->y)) sum = add_products(sum, x, l, l + 1);
  }
  return sum;
}

}  // namespace

bool cross_sum_model_applies() { return model_applies; }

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
  const std::size_t n = points.size();
  if (!model_applies || n == 0) return cross_sum_serial(points, monitor, sum);
  const point* const first = points.data();
  // Each row p is cut into the same segments of columns.
  const std::size_t length = std::clamp<std::size_t>(layout.block_length, 1, n);
  const std::size_t segments = (n + length - 1) / length;

  // The guess of the running sum at a block's start, (x_0 + .. + x_{p-1})
  // times the sum of all y plus x_p times the y before the block, needs
  // only prefix sums; a bad guess costs a redone block, never a digit.
  std::vector<long double> x_before(n);
  long double x_total = 0;
  for (std::size_t p = 0; p < n; ++p) {
    x_before[p] = x_total;
    x_total += points[p].x;
  }
  std::vector<long double> y_before(segments);
  std::vector<long double> y_bound(segments);
  std::vector<char> y_finite(segments);
  long double y_total = 0;
  for (std::size_t k = 0; k < segments; ++k) {
    y_before[k] = y_total;
    long double bound = 0;
    bool finite = true;
    for (std::size_t l = k * length; l < std::min(n, (k + 1) * length); ++l) {
      const double y = points[l].y;
      finite = finite && std::isfinite(y);
      bound = std::max(bound, std::fabs(static_cast<long double>(y)));
      y_total += y;
    }
    y_bound[k] = bound;
    y_finite[k] = finite ? 1 : 0;
  }

  // A task runs one segment for a group of rows, so that the segment's
  // values stay in the core's cache; a window is a group of rows, all
  // segments, whose summaries are kept until they are joined.
  std::vector<double> ys(n);
  for (std::size_t l = 0; l < n; ++l) ys[l] = points[l].y;
  const std::size_t group =
      std::max<std::size_t>(1, layout.task_steps / length);
  const std::size_t window =
      group *
      std::max<std::size_t>(1, std::max<std::size_t>(layout.window_tasks, 1) *
                                   pool.size() / segments);
  std::vector<block_run> runs(std::min(window, n) * segments);

  double s = 0;
  cross_sum_counts tally;
  const auto total = static_cast<double>(n);
  for (std::size_t top = 0; top < n; top += window) {
    const std::size_t rows = std::min(window, n - top);
    const std::size_t tasks = (rows + group - 1) / group * segments;
    const bool finished = pool.for_each(
        tasks,
        [&](std::size_t task) {
          const std::size_t k = task % segments;
          const std::size_t from = task / segments * group;
          const std::size_t to = std::min(rows, from + group);
          const double* const begin = ys.data() + k * length;
          const std::size_t steps = std::min(n, (k + 1) * length) - k * length;
          for (std::size_t i = from; i < to; ++i) {
            const long double x = points[top + i].x;
            model_block(x, begin, steps,
                        x_before[top + i] * y_total + x * y_before[k],
                        y_bound[k], y_finite[k] != 0, &runs[i * segments + k]);
          }
        },
        [&](double fraction) {
          return monitor == nullptr ||
                 monitor->keep_going((static_cast<double>(top) +
                                      fraction * static_cast<double>(rows)) /
                                     total);
        });
    if (!finished) return false;

    // The join, in the chain's order.
    const double fraction = static_cast<double>(top + rows) / total;
    std::size_t since_asked = 0;
    for (std::size_t i = 0; i < rows; ++i) {
      for (std::size_t k = 0; k < segments; ++k) {
        if (apply_model(runs[i * segments + k], &s)) {
          ++tally.modelled;
          ++since_asked;
        } else {
          s = redo_block(s, points[top + i].x, first + k * length,
                         first + std::min(n, (k + 1) * length));
          ++tally.redone;
          since_asked += 64;
        }
        if (since_asked >= 1024) {
          since_asked = 0;
          if (monitor != nullptr && !monitor->keep_going(fraction)) {
            return false;
          }
        }
      }
    }
  }
  *sum = s;
  if (counts != nullptr) *counts = tally;
  return true;
}
