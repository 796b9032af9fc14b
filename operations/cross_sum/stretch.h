#ifndef TABFUNC_OPERATIONS_CROSS_SUM_STRETCH_H_
#define TABFUNC_OPERATIONS_CROSS_SUM_STRETCH_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "operations/cross_sum/cross_sum.h"
#include "operations/cross_sum/products.h"
#include "table/func.h"
#include "threads/thread_pool.h"

// Binade stretches: rows during which the running sum stays inside one
// binade [2^e, 2^(e+1)) of one sign at every step. There it is m * u,
// u = 2^(e-52), and a step adds g * u, where g depends on the product
// alone (its rounding to 64 bits, then to the grid u / 2^11, then to an
// integer), except at a tie of the last rounding, which goes to the even
// m. So a row is summarised without its start: what it adds to m where m
// enters even, and where it enters odd (at most one apart: after its
// first tie m is even whichever it was). All rows of a stretch are
// summarised on all threads at once; the summaries are then applied in
// order to the exact start of each row, and each row is verified to stay
// in the binade from that start before it is taken.
namespace cross_sum_detail {

/// The active columns of a stretch in binade e, for rows whose |x| is at
/// most x_most: those whose products can move m at all. A column with
/// |x * y / u| < 0.499 for every such x (u = 2^(e-52)) adds nothing at any
/// step: the step's value before the last rounding lies less than 1/2
/// from m, which row_stays keeps a unit from the binade's edges, and
/// rounds to m, never to a tie (bits differ at a half: StretchTest.Skips
/// OnlyColumnsThatAddNothing). `chunk` is how many steps the lanes may sum
/// at once.
/// Where most active columns repeat the one before them (a table of
/// ones), they are kept as runs instead: `y`, `index` and `repeats` give
/// each run's value, first column and length, and a run's steps are taken
/// at once (a tie's run: its first step as any tie, then each the even
/// one of its two, as m is even after it).
struct stretch_columns {
  int e = 0;
  std::vector<double> y;
  std::vector<factor> factors;  // empty where the x87 unit rounds
  std::vector<std::uint32_t> index;
  std::vector<std::uint32_t> repeats;  // empty: every run of one column
  std::size_t chunk = 0;
  double within = 0;  // a free step's |t - round(t)| at most
};

/// Fills *columns for binade e, with the columns' factors where `factors`
/// (the table's, in column order) is not null; false where the engine
/// cannot take the stretch: a product of 2^bits units or more, whose sums
/// the lanes cannot hold, or a row's sum that an int64 might not.
bool stretch_columns_for(const double* y, const factor* factors, std::size_t n,
                         int e, double x_most, stretch_columns* columns);

/// What a row adds to m in the stretch's binade: `even` where m enters the
/// row even, even + odd_delta where it enters odd; `ok` is false where a
/// product could not be rounded (too large for the binade: such a row
/// never stays in it). `ties` counts the row's ties at the last rounding.
struct row_summary {
  std::int64_t even = 0;
  std::int32_t odd_delta = 0;
  std::uint32_t ties = 0;
  bool ok = true;
};

/// The summary of the row with abscissa x over the stretch's columns; the
/// products rounded by the x87 unit from the columns' values, or in
/// integer arithmetic from their factors. Free steps are decided from the
/// double product alone (in lanes where `lanes` and the processor has
/// them), the others exactly, each from the columns' own copy of its
/// value, which the lanes have just read.
/// The same over columns [first, last) only, on from *running, the row's
/// summary over the columns before them.
void summarise_x87_columns(double x, const stretch_columns& columns, bool lanes,
                           std::size_t first, std::size_t last,
                           row_summary* running);
void summarise_integer_columns(double x, const stretch_columns& columns,
                               bool lanes, std::size_t first, std::size_t last,
                               row_summary* running);
row_summary summarise_x87_row(double x, const stretch_columns& columns,
                              bool lanes);
row_summary summarise_integer_row(double x, const stretch_columns& columns,
                                  bool lanes);

/// Whether the monitor (null allowed) lets a round of the pool over rows
/// [first, first + rows) of n go on, `fraction` of its tasks done: the
/// progress counts every step of the rows before as taken.
bool round_keeps_going(work_monitor* monitor, std::size_t first,
                       std::size_t rows, std::size_t n, double fraction);

/// What the verification knows of the table's values: the least and the
/// greatest of the prefix sums y_0 + .. + y_l (0 included) as computed in
/// double, a bound on each one's error, and their total.
struct prefix_bounds {
  double low = 0;
  double high = 0;
  double error = 0;
  double total = 0;
  bool finite = true;
};
prefix_bounds prefix_bounds_of(const double* y, std::size_t n);

/// Whether every step of the row with abscissa x over n columns, started
/// from m * 2^(e-52) (m normal and signed), keeps the sum's exact value at
/// least a unit inside the binade, with `slack` units more: then each
/// step's extended sum rounds on the binade's grid and the double sum on
/// its unit, and g is the product's alone. The bound takes each step's
/// rounding as at most 0.51 units (1/2 at the last rounding, 2^-12 at the
/// grid, 2^-64 of the product at the product's own; StretchTest.Verifies
/// EveryStepNotOnlyTheRowsEnds fails with rows' ends alone, and StretchTest.
/// CountsEachStepsRoundingInTheRoomARowKeeps without the 0.51 a step).
bool row_stays(const prefix_bounds& bounds, std::size_t n, double x,
               std::int64_t m, int e, double slack);

/// What a stretch is run with: the table, its values (and their factors
/// where the products are rounded in integer arithmetic), the prefix sums
/// of x (for the prediction only) and of y.
struct stretch_input {
  const point_sequence* points = nullptr;
  const double* y = nullptr;
  const factor* factors = nullptr;  // null: the x87 unit rounds
  const double* x_before = nullptr;
  prefix_bounds bounds;
  bool lanes = true;
  std::size_t task_steps = 0;  // about this many steps a task
  std::size_t task_rows = 1;   // and at least this many rows
};

/// The rows from p on as one binade stretch, as far as the prediction from
/// the sum's pace (x_before times the total of y) expects the sum to stay
/// in its binade, cut at the first row that does not verify. Returns the
/// first row not taken (p where the prediction gives none) and leaves *sum
/// the chain's sum after the rows taken. On the threads of `pool`; the
/// calling thread asks `monitor` between tasks, and a stop returns p with
/// *stopped set.
std::size_t run_stretch(const stretch_input& input, const thread_pool& pool,
                        work_monitor* monitor, std::size_t p, double* sum,
                        bool* stopped, cross_sum_counts* tally);

/// Whether a stretch is expected to start at row r, where the sum at row
/// p is sum_at: the prediction alone, for the scheduler to skip the rows
/// it need not try.
bool stretch_expected(const stretch_input& input, std::size_t p, double sum_at,
                      std::size_t r);

}  // namespace cross_sum_detail

#endif  // TABFUNC_OPERATIONS_CROSS_SUM_STRETCH_H_
