#ifndef TABFUNC_OPERATIONS_POINTWISE_H_
#define TABFUNC_OPERATIONS_POINTWISE_H_

// Operations of two tables point by point over their common range, such as
// the sum and the product: one pairing, one grid and one parallel loop for
// all of them, each operation giving only the rule for one pair.

#include <cstddef>
#include <string>
#include <utility>

#include "table/func.h"
#include "threads/parallel_runs.h"
#include "threads/pieces.h"
#include "threads/thread_pool.h"
#include "threads/work_monitor.h"

/// The common range of two tables, its grid made and its pairs found: the
/// first stage of combine_pointwise.
struct pointwise_pairs {
  func result;                   // The grid; its values are to be set.
  const point* own = nullptr;    // The own table's first paired point,
  const point* other = nullptr;  // and the other's.
  std::size_t kept = 0;          // Pairs to combine; 0 when no table.
};

/// Aligns own and other on the first abscissa of the later table and pairs
/// them by position (the rules add_tables states), and makes the result's
/// grid on `pool`, asking `monitor` (null allowed) as the first half of the
/// work. kept is 0 and *why (null allowed) says why when there is no table.
pointwise_pairs pair_pointwise(const func& own, const func& other,
                               std::string* why, const thread_pool& pool,
                               work_monitor* monitor);

/// The result of `pairs` once its kept values are set (`combined`), cut
/// short to them where the grid holds more, with *why saying so; no table
/// and "interrupted" when they were not.
func finish_pointwise(pointwise_pairs pairs, bool combined, std::string* why);

/// The table of rule(own y, other y) over the common range of own and other,
/// paired as pair_pointwise says; `rule` forms its value in extended and
/// rounds it once. Computed on the threads of `pool` in pieces of `piece`
/// pairs (the result does not depend on either), asking `monitor` (null
/// allowed) between pieces of the grid and of the values; a stop gives no
/// table and "interrupted".
template <typename pair_rule>
func combine_pointwise(const func& own, const func& other, pair_rule rule,
                       std::string* why, const thread_pool& pool,
                       std::size_t piece, work_monitor* monitor) {
  pointwise_pairs pairs = pair_pointwise(own, other, why, pool, monitor);
  if (pairs.kept == 0) return func();
  const point* const own_points = pairs.own;
  const point* const other_points = pairs.other;
  point* const target = pairs.result.points.data();
  // Each value depends on its own pair alone: any cut gives the same.
  stage_monitor values_stage(monitor, 0.5, 1);
  const bool combined =
      for_pieces(pool, pairs.kept, piece, &values_stage, &stage_runs::pointwise,
                 [&](std::size_t first, std::size_t stop) {
                   for (std::size_t j = first; j < stop; ++j) {
                     target[j].y = rule(own_points[j].y, other_points[j].y);
                   }
                 });
  return finish_pointwise(std::move(pairs), combined, why);
}

#endif  // TABFUNC_OPERATIONS_POINTWISE_H_
