#include "operations/cross_sum/chain.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "operations/cross_sum/cross_sum.h"
#include "operations/cross_sum/lanes.h"
#include "threads/parallel_policy.h"

namespace {

using cross_sum_detail::chain_step;

// The chain: sum += x * y_l over [first, end), each update rounded to double.
double add_products(double sum, extended x, const point* first,
                    const point* end) {
  for (const point* l = first; l != end; ++l) sum = chain_step(sum, x, l->y);
  return sum;
}

}  // namespace

namespace cross_sum_detail {

// The chain over y[0 .. count), in lanes where they vouch for the sums.
namespace {

double add_products_in_lanes(double sum, double x, const double* y,
                             std::size_t count) {
  // Chunks as long as the lanes take: they stop at the first step they
  // cannot vouch for. Where they keep stopping after a few steps (a sum
  // at zero every step or two) each stop costs more than a plain step:
  // after two such stops in a row the next steps run plain, more of them
  // after each further one.
  double sums[lane_chain_most + 1];
  std::size_t i = 0;
  std::size_t plain = parallel_policy::fit_lane_plain_steps;
  std::size_t short_runs = 0;
  while (i < count) {
    const std::size_t chunk = std::min(count - i, lane_chain_most);
    sums[0] = sum;
    const std::size_t taken = lane_chain_steps(x, y + i, chunk, sums);
    sum = sums[taken];
    i += taken;
    if (taken == chunk) continue;
    sum = chain_step(sum, x, y[i]);
    ++i;
    if (taken >= parallel_policy::fit_lane_short_run) {
      plain = parallel_policy::fit_lane_plain_steps;
      short_runs = 0;
      continue;
    }
    if (++short_runs < 2) continue;
    const std::size_t end = std::min(count, i + plain);
    for (; i < end; ++i) sum = chain_step(sum, x, y[i]);
    plain = std::min(2 * plain, parallel_policy::fit_lane_most_plain_steps);
  }
  return sum;
}

}  // namespace

double add_products(double sum, double x, const double* y, std::size_t count,
                    bool lanes) {
  if (lanes) return add_products_in_lanes(sum, x, y, count);
  for (std::size_t l = 0; l < count; ++l) sum = chain_step(sum, x, y[l]);
  return sum;
}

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

}  // namespace cross_sum_detail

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
