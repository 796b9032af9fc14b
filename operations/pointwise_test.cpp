// The pointwise operations on the pool against their serial twins, every
// row of pointwise_operations, cut anywhere, and stopped partway.

#include "operations/pointwise.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>

#include "operations/pointwise_operations.h"
#include "operations/test_tables.h"
#include "table/func.h"
#include "tests/twin_checks.h"
#include "threads/parallel_policy.h"
#include "threads/parallel_runs.h"
#include "threads/thread_pool.h"

namespace {

using parallel_policy::forced_path;
using parallel_policy::path;

// Runs each row of pointwise_operations on real tables, first for equality between paths and then
// for stopping. The first test computes every combination of operands, piece size and pool twice,
// forced serial and forced parallel, and wants the same table and the same message. It then checks
// the row's rule against one result, value by value. The second test stops large parallel runs
// through a monitor and expects no table.
TEST(Pointwise, EveryOperationOnThePoolAsItsSerialTwin) {
  std::mt19937_64 random(3);
  const thread_pool pools[] = {thread_pool(2), thread_pool(7)};
  struct pair_case {
    const char* name;
    func own;
    func other;
  };
  // Braced initializers are evaluated left to right, so the shared generator gives the same tables
  // at every run. In "cut short" the other table goes from 11 to 13 where own has 12, so positions
  // and abscissae part at the third pair.
  const pair_case cases[] = {
      {"overlapping", grid_table(random, 0, 1, 5000),
       grid_table(random, 3, 1, 4000)},
      {"cut short", grid_table(random, 0, 1, 5000),
       loaded({{10, 1}, {11, 2}, {13, 3}})},
      {"one point", grid_table(random, 0, 1, 300), loaded({{7, 1}})},
  };
  // Over the 4000 overlapping pairs, 7 leaves a last piece of 3 and 1000 makes four full pieces,
  // fewer than the larger pool's threads.
  const std::size_t pieces[] = {1, 7, 1000};
  // Made before the first run, so that the check at the end covers them all. Equal tables alone
  // would not show that the parallel path was taken.
  const runs_since counted(stage_runs::pointwise);
  for (const pointwise_operation& operation : pointwise_operations) {
    for (const pair_case& c : cases) {
      for (const std::size_t piece : pieces) {
        for (const thread_pool& pool : pools) {
          SCOPED_TRACE(std::string(operation.name) + ", " + c.name + ", " +
                       std::to_string(pool.size()) + " threads, piece " +
                       std::to_string(piece));
          std::string serial_why;
          func serial;
          {
            // The inner block ends this forcing before the parallel one begins.
            const forced_path forced(path::serial);
            serial = operation.run(c.own, c.other, &serial_why, pool, piece,
                                   nullptr);
          }
          std::string why;
          func parallel;
          {
            const forced_path forced(path::parallel);
            parallel =
                operation.run(c.own, c.other, &why, pool, piece, nullptr);
          }
          EXPECT_TRUE(same_table(parallel, serial));
          EXPECT_EQ(why, serial_why);
        }
      }
    }
    // The row's rule is the one its function applies: the overlapping
    // tables pair own point 3 + j with other point j.
    SCOPED_TRACE(operation.name);
    const func& own = cases[0].own;
    const func& other = cases[0].other;
    const forced_path forced(path::serial);
    const func result =
        operation.run(own, other, nullptr, pools[0], pieces[0], nullptr);
    // The common range is 3 to 4002, hence 4000 points. A wrong count ends the test here, before
    // the loop indexes the operands by it.
    ASSERT_EQ(result.count, 4000);
    for (std::size_t j = 0; j < result.points.size(); ++j) {
      ASSERT_TRUE(
          same_bits(result.points[j].y,
                    operation.rule(own.points[3 + j].y, other.points[j].y)))
          << "point " << j;
    }
  }
  // 2 operations, 3 cases, 3 pieces and 2 pools make 36 parallel runs; the serial ones must add
  // nothing.
  counted.expect(std::size(pointwise_operations) * std::size(cases) *
                 std::size(pieces) * std::size(pools));
}

TEST(Pointwise, CtrlCStopsATenMillionPointOperationPartway) {
  const thread_pool pools[] = {thread_pool(1), thread_pool(4)};
  // Forced for the pool of one thread too, so both pools go through the same stages.
  const forced_path forced(path::parallel);
  for (const thread_pool& pool : pools) {
    // One table for both operands keeps the memory to two tables.
    const func table(0, 1e7 - 1, 1, pool);
    ASSERT_EQ(table.count, 10000000);
    for (const pointwise_operation& operation : pointwise_operations) {
      // In the grid, and in the values.
      for (const double stop_from : stop_points(pool)) {
        SCOPED_TRACE(std::string(operation.name) + ", " +
                     std::to_string(pool.size()) + " threads, stop from " +
                     std::to_string(stop_from));
        // A new monitor for each run, since it keeps the fractions it was told and expect_stopped
        // reads them as one run's.
        stopping_monitor monitor(stop_from);
        std::string why;
        const func result =
            operation.run(table, table, &why, pool, stop_piece, &monitor);
        expect_stopped(result, why, monitor, stop_from);
      }
    }
  }
}

}  // namespace
