#include "operations/cross_sum/stretch.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "operations/cross_sum/lanes.h"
#include "threads/parallel_policy.h"
#include "threads/parallel_runs.h"

namespace cross_sum_detail {
namespace {

// The exponent k with 2^k <= |v| < 2^(k+1), for finite nonzero v: from
// the bits where v is normal, as a stretch's columns ask it of every value.
int exponent_of(double v) {
  const auto biased = static_cast<int>(bits_of(v) >> fraction_bits & 2047);
  return biased != 0 ? biased - exponent_bias : std::ilogb(v);
}

// The integer nearest t, ties to even, where |t| < 2^51 (elsewhere some
// value that the callers' test of |t| refuses): adding and taking away
// 1.5 * 2^52 rounds it so in double arithmetic, cheaper than the library's
// nearbyint, which the baseline x86-64 cannot inline.
inline double nearest_integer(double t) {
  if constexpr (FLT_EVAL_METHOD == 0) {
    constexpr double shift = 0x1.8p52;
    return (t + shift) - shift;
  } else {
    return std::nearbyint(t);
  }
}

// The summary over runs of equal columns: each run's steps are equal, and
// after a tie m is even, so the rest of a tied run take the even one.
template <class products>
row_summary summarise_runs(const products& prod, double x,
                           const stretch_columns& columns) {
  row_summary out;
  double unit_x = 0;
  const bool decided = scaled_exactly(x, 52 - columns.e, &unit_x);
  std::int64_t acc = 0;
  bool tied = false;
  for (std::size_t j = 0; j < columns.y.size(); ++j) {
    const auto count = static_cast<std::int64_t>(columns.repeats[j]);
    if (decided) {
      const double t = unit_x * columns.y[j];
      const double r = nearest_integer(t);
      if (std::fabs(t) < 0x1p50 && std::fabs(t - r) <= 0.5 - lane_free_margin) {
        acc += static_cast<std::int64_t>(r) * count;
        continue;
      }
    }
    std::int64_t q = 0;
    if (!prod.q(j, &q)) {
      out.ok = false;
      return out;
    }
    const std::int64_t up = q + 1024;
    std::int64_t step = up >> 11;
    if ((up & 2047) != 0) {
      acc += step * count;
      continue;
    }
    const std::int64_t lower = step - 1;
    const bool odd = ((acc + step) & 1) != 0;
    if (!tied) out.odd_delta = odd ? 1 : -1;
    tied = true;
    out.ties += static_cast<std::uint32_t>(count);
    acc += odd ? lower : step;
    acc += (count - 1) * ((lower & 1) != 0 ? step : lower);
  }
  out.even = acc;
  return out;
}

// Columns [first, last) of the row, on from *out (the row's summary over
// the columns before them), so that a task can take several rows a block
// of columns at a time while the block stays in the core's cache.
template <class products>
void summarise(const products& prod, double x, const stretch_columns& columns,
               bool lanes, std::size_t first, std::size_t last,
               row_summary* out) {
  if (!out->ok || x == 0 || first >= last) return;
  if (!columns.repeats.empty()) {
    if (first == 0) *out = summarise_runs(prod, x, columns);
    return;
  }
  const int e = columns.e;
  // x scaled to the lanes' unit (u / 2^11) and to u, where a double holds
  // it exactly; elsewhere every step is checked.
  double lane_x = 0;
  double unit_x = 0;
  const bool in_lanes =
      lanes && lanes_available() && scaled_exactly(x, 63 - e, &lane_x);
  const bool decided = scaled_exactly(x, 52 - e, &unit_x);
  const double* const y = columns.y.data();
  // m's change as if it entered the row even; after the first tie the
  // parity of m is that of acc either way.
  std::int64_t acc = out->even;
  std::size_t i = first;
  while (i < last) {
    const std::size_t end = std::min(last, i + columns.chunk);
    while (i < end) {
      if (in_lanes) {
        i = lane_free_steps_within(lane_x, y, i, end, columns.within, &acc);
        if (i == end) break;
      }
      // The step the lanes could not decide, or the tail after their last
      // group (or every step, without lanes): first from the double
      // product, by the lanes' own rule, else exactly.
      const std::size_t stop = in_lanes && end - i >= 32 ? i + 1 : end;
      for (; i < stop; ++i) {
        if (decided) {
          const double t = unit_x * y[i];
          const double r = nearest_integer(t);
          if (std::fabs(t) < 0x1p50 && std::fabs(t - r) <= columns.within) {
            acc += static_cast<std::int64_t>(r);
            continue;
          }
        }
        std::int64_t q = 0;
        if (!prod.q(i, &q)) {
          out->ok = false;
          return;
        }
        const std::int64_t up = q + 1024;
        std::int64_t step = up >> 11;
        if ((up & 2047) == 0) {
          // A tie goes to the even m: m + step - 1 or m + step. Where m
          // entered odd, the other one.
          const bool odd = ((acc + step) & 1) != 0;
          if (odd) --step;
          if (out->odd_delta == 0) out->odd_delta = odd ? 1 : -1;
          ++out->ties;
        }
        acc += step;
      }
    }
  }
  out->even = acc;
}

}  // namespace

bool stretch_columns_for(const double* y, const factor* factors, std::size_t n,
                         int e, double x_most, stretch_columns* columns) {
  columns->e = e;
  columns->y.clear();
  columns->factors.clear();
  columns->index.clear();
  columns->repeats.clear();
  columns->chunk = 0;
  if (!std::isfinite(x_most)) return false;
  columns->y.reserve(n);
  columns->index.reserve(n);
  if (factors != nullptr) columns->factors.reserve(n);
  if (x_most == 0) {
    columns->chunk = 1;
    return true;
  }
  // |x * y / u| < 2^(ex + ey + 2 + 52 - e) for every row's x.
  const int base = exponent_of(x_most) + 2 + 52 - e;
  // A column adds nothing where |x_most * y| < 0.499 u: with the double
  // product's rounding (2^-53 of it, as u is normal), the grid's (2^-12)
  // and the product's own (2^-64 of it), every step's value lies less
  // than 1/2 from m. Where u is subnormal, the power of two's bound alone.
  const bool u_normal = e - 52 >= -1022;
  const double least = u_normal ? 0.499 * std::ldexp(1.0, e - 52) : 0;
  int most = INT_MIN;
  for (std::size_t l = 0; l < n; ++l) {
    if (y[l] == 0) continue;
    if (!std::isfinite(y[l])) return false;
    const int bits = base + exponent_of(y[l]);
    if (bits <= -2 || x_most * std::fabs(y[l]) < least) continue;
    most = std::max(most, bits);
    columns->y.push_back(y[l]);
    if (factors != nullptr) columns->factors.push_back(factors[l]);
    columns->index.push_back(static_cast<std::uint32_t>(l));
  }
  if (columns->y.empty()) {
    columns->chunk = 1;
    return true;
  }
  int count_bits = 0;
  while (count_bits < 40 && (std::size_t{1} << count_bits) < n) ++count_bits;
  if (most > stretch_product_bits || most + count_bits > stretch_row_sum_bits) {
    return false;
  }
  columns->chunk = std::size_t{1}
                   << std::min(stretch_lane_sum_bits - std::max(most, 0), 30);
  // Every |t| < T = 2^most. The value the last rounding meets lies within
  // 2^-12 (the grid) + 2^-64 T (the product's 64 bits) of the exact
  // product, and t within 2^-53 T of it: within 2^-12 + 2^-52 T of t,
  // less than that where T > 0, so a step whose t lies within 1/2 less
  // that of an integer r is r and no tie. The 2^-52 T matters where t's
  // own grid is coarse: from 2^41 units up a product a hair below
  // r + 1/2 - 2^-12 has t = r + 1/2 - 2^-11 (StretchTest.TakesNoStepNear
  // ATieAsFreeWhereTheProductsGridIsCoarse fails with 2^-12 alone). Both
  // terms are powers of two from 2^-92 up: 0.5 less them is exact.
  columns->within = 0.5 - 0x1p-12 - std::ldexp(1.0, std::max(most, -40) - 52);
  // Runs, where they are few beside the active columns.
  std::size_t runs = 1;
  for (std::size_t j = 1; j < columns->y.size(); ++j) {
    runs += columns->y[j] != columns->y[j - 1] ? 1 : 0;
  }
  if (runs * parallel_policy::fit_stretch_columns_a_run <= columns->y.size()) {
    std::size_t kept = 0;
    for (std::size_t j = 0; j < columns->y.size(); ++j) {
      if (j > 0 && columns->y[j] == columns->y[j - 1] &&
          columns->index[j] == columns->index[j - 1] + 1) {
        ++columns->repeats[kept - 1];
        continue;
      }
      columns->y[kept] = columns->y[j];
      if (factors != nullptr) columns->factors[kept] = columns->factors[j];
      columns->index[kept] = columns->index[j];
      columns->repeats.push_back(1);
      ++kept;
    }
    columns->y.resize(kept);
    if (factors != nullptr) columns->factors.resize(kept);
    columns->index.resize(kept);
  }
  return true;
}

void summarise_x87_columns(double x, const stretch_columns& columns, bool lanes,
                           std::size_t first, std::size_t last,
                           row_summary* running) {
  x87_products prod(x, columns.y.data());
  prod.set_binade(columns.e);
  summarise(prod, x, columns, lanes, first, last, running);
}

void summarise_integer_columns(double x, const stretch_columns& columns,
                               bool lanes, std::size_t first, std::size_t last,
                               row_summary* running) {
  integer_products prod(x, columns.factors.data());
  prod.set_binade(columns.e);
  summarise(prod, x, columns, lanes, first, last, running);
}

row_summary summarise_x87_row(double x, const stretch_columns& columns,
                              bool lanes) {
  row_summary out;
  summarise_x87_columns(x, columns, lanes, 0, columns.y.size(), &out);
  return out;
}

row_summary summarise_integer_row(double x, const stretch_columns& columns,
                                  bool lanes) {
  row_summary out;
  summarise_integer_columns(x, columns, lanes, 0, columns.y.size(), &out);
  return out;
}

bool round_keeps_going(work_monitor* monitor, std::size_t first,
                       std::size_t rows, std::size_t n, double fraction) {
  return monitor == nullptr ||
         monitor->keep_going((static_cast<double>(first) +
                              fraction * static_cast<double>(rows)) /
                             static_cast<double>(n));
}

prefix_bounds prefix_bounds_of(const double* y, std::size_t n) {
  prefix_bounds b;
  double sum = 0;
  double sizes = 0;
  for (std::size_t l = 0; l < n; ++l) {
    if (!std::isfinite(y[l])) b.finite = false;
    sum += y[l];
    sizes += std::fabs(y[l]);
    b.low = std::min(b.low, sum);
    b.high = std::max(b.high, sum);
  }
  b.total = sum;
  // Each prefix sum's n roundings err by at most 2^-53 of a partial sum,
  // each at most the sum of sizes (itself computed with less than that
  // error); twice that covers both.
  b.error = static_cast<double>(n + 1) * 0x1p-52 * sizes;
  if (!std::isfinite(sizes)) b.finite = false;
  return b;
}

bool row_stays(const prefix_bounds& bounds, std::size_t n, double x,
               std::int64_t m, int e, double slack) {
  if (!bounds.finite || !std::isfinite(x)) return false;
  const double scale = std::ldexp(1.0, 52 - e);
  // The exact value before step l's last rounding is m plus the exact
  // products of steps 0 .. l (x times a prefix sum, scaled) plus at most
  // 0.51 units for each step before it, and the products' own roundings
  // (2^-64 of each), which the prefix sums' error bound covers.
  const double a = x * bounds.low * scale;
  const double b = x * bounds.high * scale;
  const double low = std::min(a, b);
  const double high = std::max(a, b);
  const double start = static_cast<double>(m);
  // The double arithmetic here errs by less than 2^-50 of its values.
  const double error =
      0.51 * static_cast<double>(n) + std::fabs(x) * bounds.error * scale +
      0x1p-49 * (std::fabs(start) + std::max(-low, high)) + 4 + slack;
  const double from = start + low - error;
  const double to = start + high + error;
  if (m > 0) return from >= 0x1p52 + 1 && to <= 0x1p53 - 2;
  return from >= -(0x1p53 - 2) && to <= -(0x1p52 + 1);
}

namespace {

// The prediction's start of row r from the exact one at row p: the sum's
// pace as if no step rounded.
bool predicted_m(const stretch_input& in, std::size_t p, std::size_t r,
                 std::int64_t m, int e, std::int64_t* out) {
  const double moved = (in.x_before[r] - in.x_before[p]) * in.bounds.total *
                       std::ldexp(1.0, 52 - e);
  const double value = static_cast<double>(m) + moved;
  if (!(std::fabs(value) < 0x1p60)) return false;
  *out = static_cast<std::int64_t>(value);
  return true;
}

// Units of room the prediction keeps beyond the verification's: the chain
// drifts from the pace by its roundings, half a unit a step at most. Only
// the time depends on it: every row taken is verified from its own start.
double prediction_slack(std::size_t n, std::size_t rows) {
  return 0.5 * static_cast<double>(n) * static_cast<double>(rows) +
         parallel_policy::fit_prediction_slack_units;
}

}  // namespace

bool stretch_expected(const stretch_input& input, std::size_t p, double sum_at,
                      std::size_t r) {
  const point_sequence& points = *input.points;
  if (r >= points.size()) return false;
  const double sum =
      sum_at + (input.x_before[r] - input.x_before[p]) * input.bounds.total;
  std::int64_t m = 0;
  int e = 0;
  return std::isfinite(sum) && split_normal(sum, &m, &e) &&
         row_stays(input.bounds, points.size(), points[r].x, m, e,
                   prediction_slack(points.size(), 1));
}

std::size_t run_stretch(const stretch_input& input, const thread_pool& pool,
                        work_monitor* monitor, std::size_t p, double* sum,
                        bool* stopped, cross_sum_counts* tally) {
  *stopped = false;
  const point_sequence& points = *input.points;
  const std::size_t n = points.size();
  std::int64_t m = 0;
  int e = 0;
  if (!input.bounds.finite || !split_normal(*sum, &m, &e)) return p;
  // The rows the prediction keeps in the binade.
  std::size_t end = p;
  double x_most = 0;
  while (end < n) {
    std::int64_t guess = 0;
    const double x = points[end].x;
    if (!predicted_m(input, p, end, m, e, &guess) || (guess > 0) != (m > 0) ||
        !row_stays(input.bounds, n, x, guess, e,
                   prediction_slack(n, end - p))) {
      break;
    }
    x_most = std::max(x_most, std::fabs(x));
    ++end;
  }
  if (end == p) return p;
  stretch_columns columns;
  if (!stretch_columns_for(input.y, input.factors, n, e, x_most, &columns)) {
    return p;
  }

  // The rows' summaries on all threads, a few rows a task.
  const std::size_t rows = end - p;
  const std::size_t per_task =
      std::max({input.task_rows, std::size_t{1},
                input.task_steps / std::max<std::size_t>(columns.y.size(), 1)});
  const std::size_t tasks = (rows + per_task - 1) / per_task;
  std::vector<row_summary> summaries(rows);
  const bool finished = pool.for_each(
      tasks,
      [&](std::size_t task) {
        const std::size_t from = task * per_task;
        const std::size_t to = std::min(rows, from + per_task);
        // The task's rows a block of columns at a time: each block is read
        // from memory once for all of them.
        const std::size_t count = columns.y.size();
        const std::size_t block = parallel_policy::fit_stretch_tile_columns;
        for (std::size_t c = 0; c < count || c == 0; c += block) {
          const std::size_t last = std::min(count, c + block);
          for (std::size_t i = from; i < to; ++i) {
            const double x = points[p + i].x;
            if (input.factors != nullptr) {
              summarise_integer_columns(x, columns, input.lanes, c, last,
                                        &summaries[i]);
            } else {
              summarise_x87_columns(x, columns, input.lanes, c, last,
                                    &summaries[i]);
            }
          }
          if (count == 0) break;
        }
      },
      [&](double fraction) {
        return round_keeps_going(monitor, p, rows, n, fraction);
      },
      &stage_runs::fit);
  if (!finished) {
    *stopped = true;
    return p;
  }
  // In the chain's order, from each row's exact start: the first row that
  // does not verify ends the stretch.
  std::size_t r = p;
  for (; r < end; ++r) {
    const row_summary& s = summaries[r - p];
    if (!s.ok || !row_stays(input.bounds, n, points[r].x, m, e, 0)) break;
    m += s.even + ((m & 1) != 0 ? s.odd_delta : 0);
  }
  if (r > p) *sum = join_normal(m, e);
  if (tally != nullptr) {
    ++tally->stretches;
    tally->stretched_steps += (r - p) * n;
    tally->active_steps += (r - p) * columns.y.size();
    if (r < end) ++tally->cut_stretches;
  }
  return r;
}

}  // namespace cross_sum_detail
