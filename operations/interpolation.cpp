#include "operations/interpolation.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <string>
#include <vector>

#include "numeric/extended.h"
#include "table/func.h"
#include "threads/parallel_policy.h"
#include "threads/parallel_runs.h"
#include "threads/thread_pool.h"
#include "threads/work_monitor.h"

namespace {

// The result points [begin, end) from the source index `i` on; returns the
// index after them. The whole of the serial interpolation is one call with
// begin 0 and i 0.
int interpolate_points(const point* source, int last, point* result,
                       std::size_t begin, std::size_t end, int i) {
  for (std::size_t j = begin; j < end; ++j) {
    point& target = result[j];
    const double x = target.x;
    // Only an exact hit advances the index: a grid that steps over a source
    // abscissa stays on the line of the segment before it.
    if (x == source[i].x) {
      target.y = source[i].y;
      // Past the last point the line through the last two points goes on.
      if (i < last) ++i;
      continue;
    }
    if (last == 0) {
      target.y = source[0].y;
      continue;
    }
    // Before the first point the first segment's line is used.
    const int upper = i == 0 ? 1 : i;
    const point& lo = source[upper - 1];
    const point& hi = source[upper];
    const double slope = slope_to_double(lo.x, lo.y, hi.x, hi.y);
    target.y = line_point_to_double(x, lo.x, lo.y, slope);
  }
  return i;
}

// The index the serial pass has on reaching abscissa x when every source
// abscissa below x was hit exactly: the first point not below x. Only a
// guess, checked afterwards, so the source need not ascend; the search
// stays in bounds whatever its order.
int guess_index(const point* source, int last, double x) {
  int low = 0;
  int high = last;
  while (low < high) {
    const int middle = low + (high - low) / 2;
    if (source[middle].x < x) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

// The result points [from, total) in pieces on the calling thread, from
// the source index `i` on, asking `monitor` before each: the serial pass,
// or its rest. False when it was stopped.
bool interpolate_serially(const point* source, int last, point* result,
                          std::size_t from, std::size_t total,
                          std::size_t piece, int i, work_monitor* monitor) {
  for (std::size_t begin = from; begin < total; begin += piece) {
    if (monitor != nullptr &&
        !monitor->keep_going(static_cast<double>(begin) /
                             static_cast<double>(total))) {
      return false;
    }
    i = interpolate_points(source, last, result, begin,
                           std::min(total, begin + piece), i);
  }
  return true;
}

}  // namespace

func func::Inter(double step) { return Inter(step, nullptr); }

func func::Inter(double step, std::string* why) const {
  return Inter(step, why, nullptr);
}

func func::Inter(double step, std::string* why, work_monitor* monitor) const {
  return interpolate(*this, step, why, program_pool(),
                     parallel_policy::piece_items, monitor);
}

func interpolate(const func& source_table, double step, std::string* why,
                 const thread_pool& pool, std::size_t piece,
                 work_monitor* monitor) {
  if (source_table.count < 1) {
    if (why != nullptr) *why = "no points";
    return func();
  }
  assert(source_table.points.size() ==
         static_cast<std::size_t>(source_table.count));
  // The grid is about as much work as the values: half the progress each.
  stage_monitor grid_stage(monitor, 0, 0.5);
  func result(source_table.a, source_table.b, step, pool, &grid_stage);
  const auto interrupted = [why] {
    if (why != nullptr) *why = "interrupted";
    return func();
  };
  if (grid_stage.stopped()) return interrupted();
  if (result.count < 1) {
    if (why != nullptr) *why = empty_grid_reason(result);
    return func();
  }

  const point* const source = source_table.points.data();
  const int last = source_table.count - 1;
  point* const target = result.points.data();
  const std::size_t total = result.points.size();
  piece = std::max<std::size_t>(piece, 1);
  stage_monitor values_stage(monitor, 0.5, 1);
  if (!parallel_policy::pieces(pool, total, piece)) {
    if (!interpolate_serially(source, last, target, 0, total, piece, 0,
                              &values_stage)) {
      return interrupted();
    }
    return result;
  }

  const std::size_t pieces = (total + piece - 1) / piece;
  std::vector<int> starts(pieces);
  std::vector<int> ends(pieces);
  const bool guessed = pool.for_each(
      pieces,
      [&](std::size_t k) {
        const std::size_t begin = k * piece;
        starts[k] = k == 0 ? 0 : guess_index(source, last, target[begin].x);
        ends[k] = interpolate_points(source, last, target, begin,
                                     std::min(total, begin + piece), starts[k]);
      },
      [&](double fraction) { return values_stage.keep_going(fraction); },
      &stage_runs::interpolation);
  if (!guessed) return interrupted();
  // A piece is right when it starts where the right piece before it ended.
  for (std::size_t k = 1; k < pieces; ++k) {
    if (starts[k] != ends[k - 1]) {
      if (!interpolate_serially(source, last, target, k * piece, total, piece,
                                ends[k - 1], &values_stage)) {
        return interrupted();
      }
      break;
    }
  }
  return result;
}
