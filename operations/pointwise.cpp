#include "operations/pointwise.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>

#include "numeric/extended.h"
#include "table/func.h"
#include "threads/thread_pool.h"
#include "threads/work_monitor.h"

namespace {

// Why `value` cannot be truncated to an int, or null when it can: outside
// that range static_cast<int> is undefined.
const char* truncation_problem(double value) {
  if (!std::isfinite(value)) return "abscissa not finite";
  if (!(value > -2147483649.0 && value < 2147483648.0)) {
    return "abscissa beyond the integer range";
  }
  return nullptr;
}

// No table, and why.
pointwise_pairs no_pairs(std::string* why, std::string reason) {
  set_why(why, std::move(reason));
  return pointwise_pairs();
}

}  // namespace

pointwise_pairs pair_pointwise(const func& own, const func& other,
                               std::string* why, const thread_pool& pool,
                               work_monitor* monitor) {
  const int own_count = own.count;
  const int other_count = other.count;
  if (own_count < 1 || other_count < 1) return no_pairs(why, "no points");
  assert(own.points.size() == static_cast<std::size_t>(own_count));
  assert(other.points.size() == static_cast<std::size_t>(other_count));

  // The table that starts later is read from its first point; the one that
  // starts earlier is searched for the truncated later start.
  const bool own_starts_earlier = own.points[0].x < other.points[0].x;
  const double later_first =
      own_starts_earlier ? other.points[0].x : own.points[0].x;
  if (const char* problem = truncation_problem(later_first)) {
    return no_pairs(why, problem);
  }
  const int start = static_cast<int>(later_first);

  const func& searched = own_starts_earlier ? own : other;
  const int searched_count = own_starts_earlier ? own_count : other_count;
  int offset = 0;
  // Alignment is by exact equality with the whole-number start: tables on a
  // shifted grid share no point, and no tolerance makes them.
  while (offset < searched_count &&
         searched.points[static_cast<std::size_t>(offset)].x !=
             static_cast<double>(start)) {
    ++offset;
  }
  if (offset == searched_count) return no_pairs(why, "no common grid point");

  const double own_last = own.points[static_cast<std::size_t>(own_count - 1)].x;
  const double other_last =
      other.points[static_cast<std::size_t>(other_count - 1)].x;
  // The smaller of a nan and a number would depend on the argument order.
  if (std::isnan(own_last) || std::isnan(other_last)) {
    return no_pairs(why, "abscissa not finite");
  }
  const double earlier_last = std::min(own_last, other_last);
  if (const char* problem = truncation_problem(earlier_last)) {
    return no_pairs(why, problem);
  }
  const int end = static_cast<int>(earlier_last);

  // end - start is exact in extended even where it overflows an int.
  const extended pairs = trunc_toward_zero(
      (extended(end) - extended(start)) / extended(own.h) + 1);

  // The grid is about as much work as the values: half the progress each.
  stage_monitor grid_stage(monitor, 0, 0.5);
  pointwise_pairs paired;
  paired.result = func(static_cast<double>(start), static_cast<double>(end),
                       own.h, pool, &grid_stage);
  if (grid_stage.stopped()) return no_pairs(why, "interrupted");
  if (paired.result.count < 1) {
    return no_pairs(why, empty_grid_reason(paired.result));
  }

  const int own_offset = own_starts_earlier ? offset : 0;
  const int other_offset = own_starts_earlier ? 0 : offset;
  // The grid holds its start even where the range runs the wrong way by
  // less than one step; then no pair lies on it. Where pairs is 1 or more
  // it is at least result.count.
  const int kept = pairs >= 1
                       ? std::min({paired.result.count, own_count - own_offset,
                                   other_count - other_offset})
                       : 0;
  if (kept < 1) return no_pairs(why, "empty common range");
  paired.own = own.points.data() + own_offset;
  paired.other = other.points.data() + other_offset;
  paired.kept = static_cast<std::size_t>(kept);
  return paired;
}

func finish_pointwise(pointwise_pairs pairs, bool combined, std::string* why) {
  if (!combined) {
    set_why(why, "interrupted");
    return func();
  }
  func& result = pairs.result;
  const std::size_t grid_points = result.points.size();
  if (pairs.kept < grid_points) {
    set_why(why, "result cut short at " + std::to_string(pairs.kept) + " of " +
                     std::to_string(grid_points) + " points");
    result.points.resize(pairs.kept);
    result.count = static_cast<int>(pairs.kept);
    // Keeps the bounds consistent for the operations that read b later.
    result.b = result.points.back().x;
  }
  return std::move(result);
}
