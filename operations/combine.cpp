#include "operations/combine.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>

#include "threads/parallel_policy.h"
#include "threads/pieces.h"
#include "threads/thread_pool.h"

namespace {

void set_reason(std::string* why, std::string reason) {
  if (why != nullptr) *why = std::move(reason);
}

// Why `value` cannot be truncated to an int, or null when it can: outside
// that range static_cast<int> is undefined.
const char* truncation_problem(double value) {
  if (!std::isfinite(value)) return "abscissa not finite";
  if (!(value > -2147483649.0 && value < 2147483648.0)) {
    return "abscissa beyond the integer range";
  }
  return nullptr;
}

template <typename Combine>
func combine_tables(const func& own, const func& other, Combine combine,
                    std::string* why, const thread_pool& pool,
                    std::size_t piece, work_monitor* monitor) {
  const int own_count = own.count;
  const int other_count = other.count;
  if (own_count < 1 || other_count < 1) {
    set_reason(why, "no points");
    return func();
  }
  assert(own.points.size() == static_cast<std::size_t>(own_count));
  assert(other.points.size() == static_cast<std::size_t>(other_count));

  // The table that starts later is read from its first point; the one that
  // starts earlier is searched for the truncated later start.
  const bool own_starts_earlier = own.points[0].x < other.points[0].x;
  const double later_first =
      own_starts_earlier ? other.points[0].x : own.points[0].x;
  if (const char* problem = truncation_problem(later_first)) {
    set_reason(why, problem);
    return func();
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
  if (offset == searched_count) {
    set_reason(why, "no common grid point");
    return func();
  }

  const double own_last = own.points[static_cast<std::size_t>(own_count - 1)].x;
  const double other_last =
      other.points[static_cast<std::size_t>(other_count - 1)].x;
  // The smaller of a nan and a number would depend on the argument order.
  if (std::isnan(own_last) || std::isnan(other_last)) {
    set_reason(why, "abscissa not finite");
    return func();
  }
  const double earlier_last = std::min(own_last, other_last);
  if (const char* problem = truncation_problem(earlier_last)) {
    set_reason(why, problem);
    return func();
  }
  const int end = static_cast<int>(earlier_last);

  // end - start is exact in extended even where it overflows an int.
  const extended pairs = trunc_toward_zero(
      (extended(end) - extended(start)) / extended(own.h) + 1);

  // The grid is about as much work as the values: half the progress each.
  stage_monitor grid_stage(monitor, 0, 0.5);
  func result(static_cast<double>(start), static_cast<double>(end), own.h, pool,
              &grid_stage);
  if (grid_stage.stopped()) {
    set_reason(why, "interrupted");
    return func();
  }
  if (result.count < 1) {
    set_reason(why, empty_grid_reason(result));
    return func();
  }

  const int own_offset = own_starts_earlier ? offset : 0;
  const int other_offset = own_starts_earlier ? 0 : offset;
  // The grid holds its start even where the range runs the wrong way by
  // less than one step; then no pair lies on it. Where pairs is 1 or more
  // it is at least result.count.
  const int kept = pairs >= 1 ? std::min({result.count, own_count - own_offset,
                                          other_count - other_offset})
                              : 0;
  if (kept < 1) {
    set_reason(why, "empty common range");
    return func();
  }

  const point* const own_points = own.points.data() + own_offset;
  const point* const other_points = other.points.data() + other_offset;
  point* const target = result.points.data();
  // Each value depends on its own pair alone: any cut gives the same.
  stage_monitor values_stage(monitor, 0.5, 1);
  const bool combined =
      for_pieces(pool, static_cast<std::size_t>(kept), piece, &values_stage,
                 [&](std::size_t first, std::size_t stop) {
                   for (std::size_t j = first; j < stop; ++j) {
                     target[j].y = combine(own_points[j].y, other_points[j].y);
                   }
                 });
  if (!combined) {
    set_reason(why, "interrupted");
    return func();
  }

  if (kept < result.count) {
    set_reason(why, "result cut short at " + std::to_string(kept) + " of " +
                        std::to_string(result.count) + " points");
    result.points.resize(static_cast<std::size_t>(kept));
    result.count = kept;
    // Keeps the bounds consistent for the operations that read b later.
    result.b = result.points.back().x;
  }
  return result;
}

}  // namespace

func add_tables(const func& own, const func& other, std::string* why) {
  return add_tables(own, other, why, nullptr);
}

func multiply_tables(const func& own, const func& other, std::string* why) {
  return multiply_tables(own, other, why, nullptr);
}

func add_tables(const func& own, const func& other, std::string* why,
                work_monitor* monitor) {
  return add_tables(own, other, why, program_pool(),
                    parallel_policy::piece_items, monitor);
}

func multiply_tables(const func& own, const func& other, std::string* why,
                     work_monitor* monitor) {
  return multiply_tables(own, other, why, program_pool(),
                         parallel_policy::piece_items, monitor);
}

func add_tables(const func& own, const func& other, std::string* why,
                const thread_pool& pool, std::size_t piece,
                work_monitor* monitor) {
  return combine_tables(
      own, other, [](double l, double r) { return sum_to_double(l, r); }, why,
      pool, piece, monitor);
}

func multiply_tables(const func& own, const func& other, std::string* why,
                     const thread_pool& pool, std::size_t piece,
                     work_monitor* monitor) {
  return combine_tables(
      own, other, [](double l, double r) { return product_to_double(l, r); },
      why, pool, piece, monitor);
}

func func::operator+(func& other) { return add_tables(*this, other, nullptr); }

func func::operator*(func& other) {
  return multiply_tables(*this, other, nullptr);
}
