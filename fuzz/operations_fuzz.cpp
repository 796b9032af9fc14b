// The operations on arbitrary small tables: any abscissae and steps, empty,
// descending, with nan and infinite values, and with bounds and steps that
// disagree with the points. Every operation must return either no table
// (count 0, no points) or a consistent one: count equal to the number of
// points, abscissae a + i*h from the index, the operands unchanged. Reads
// outside a table are the sanitizer's to catch (vectors are annotated in
// this build). That every point of a result has its value set shows through
// a second run on the same tables with every value nan: a grid never
// depends on the values, so that run must give the same abscissae, and
// every value it computes is nan, where a point left unset would hold 0.
// An operation with a parallel path gives on a pool of three threads, cut
// into pieces of one point, the table its serial path gives.
//
// One table lists the operations: each pointwise operation comes from
// pointwise_operations, so that one added there is fuzzed here too.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "operations/combine.h"
#include "operations/interpolation.h"
#include "operations/pointwise_operations.h"
#include "table/func.h"
#include "threads/parallel_policy.h"
#include "threads/thread_pool.h"

namespace {

// Sources above this many points are skipped: the fit takes n*n steps.
constexpr int largest_source = 64;

class byte_reader {
 public:
  byte_reader(const std::uint8_t* data, std::size_t size)
      : data_(data), size_(size) {}

  std::uint8_t byte() { return next_ < size_ ? data_[next_++] : 0; }

  double bits() {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = value << 8 | byte();
    double number;
    std::memcpy(&number, &value, sizeof number);
    return number;
  }

  // Mostly whole numbers and halves, so that tables share grid points; then
  // the values where arithmetic and truncation change character; then any
  // bit pattern.
  double number() {
    const std::uint8_t tag = byte();
    if (tag < 64) return tag - 20;
    if (tag < 112) return (tag - 88) / 2.0;
    if (tag < 160) {
      constexpr double limit = std::numeric_limits<double>::max();
      const double specials[] = {
          std::numeric_limits<double>::quiet_NaN(),
          -std::numeric_limits<double>::quiet_NaN(),
          std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity(),
          -0.0,
          limit,
          -limit,
          std::numeric_limits<double>::min(),
          std::numeric_limits<double>::denorm_min(),
          -std::numeric_limits<double>::denorm_min(),
          2147483647.0,
          2147483648.0,
          -2147483648.0,
          -2147483649.0,
          4294967296.0,
          1e9,
          -1e9,
          0.1,
          1.0 / 3,
          0.75,
          1e-300,
          1e300,
          0x1.0000000000001p0,
          0x1.fffffffffffffp-1,
      };
      return specials[(tag - 112) % (sizeof specials / sizeof specials[0])];
    }
    return bits();
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t next_ = 0;
};

// The fields a table file gives a table of these points.
void set_loaded_fields(func* table) {
  if (table->points.empty()) return;
  table->a = table->points.front().x;
  table->b = table->points.back().x;
  table->h = static_cast<double>((extended(table->b) - extended(table->a) + 1) /
                                 extended(table->count));
}

// A table in one of four forms: a loaded grid, loaded arbitrary abscissae,
// a table from the grid constructor, or any fields at all. Null when the
// table would be too large to fit.
bool make_table(byte_reader* in, func* table) {
  const std::uint8_t form = in->byte();
  const int n = in->byte() % 17;
  switch (form % 4) {
    case 0: {
      const double first = in->number();
      const double step = in->number();
      table->points.resize(static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) {
        table->points[static_cast<std::size_t>(i)] = point{
            static_cast<double>(extended(first) + extended(i) * extended(step)),
            in->number()};
      }
      table->count = n;
      set_loaded_fields(table);
      return true;
    }
    case 1:
    case 3:
      table->points.resize(static_cast<std::size_t>(n));
      for (point& p : table->points) {
        p.x = in->number();
        p.y = in->number();
      }
      table->count = n;
      set_loaded_fields(table);
      if (form % 4 == 3) {
        table->a = in->number();
        table->b = in->number();
        table->h = in->number();
      }
      return true;
    default: {
      const double a = in->number();
      const double b = in->number();
      const double h = in->number();
      try {
        *table = func(a, b, h);
      } catch (const std::bad_alloc&) {
        return false;
      }
      if (table->count > largest_source) return false;
      for (point& p : table->points) p.y = in->number();
      return true;
    }
  }
}

// Whether interpolating `table` at `step` gives at most about 2^16 points:
// the sanitized build takes seconds for each million, longer than a unit
// may. Larger grids are the unit tests' and the benchmark's.
bool small_grid(const func& table, double step) {
  const extended span = extended(table.b) - extended(table.a);
  return !(std::fabs(static_cast<double>(span)) / std::fabs(step) > 0x1p16);
}

func with_nan_values(func table) {
  for (point& p : table.points) p.y = std::numeric_limits<double>::quiet_NaN();
  return table;
}

void check_consistent(const func& result, const std::string& why,
                      bool reports) {
  fuzz_require(result.count >= 0, "count is not negative");
  fuzz_require(result.points.size() == static_cast<std::size_t>(result.count),
               "count is the number of points");
  if (result.count == 0) {
    fuzz_require(!reports || !why.empty(), "no table comes with a reason");
    return;
  }
  for (std::size_t i = 0; i < result.points.size(); ++i) {
    const double x = static_cast<double>(extended(result.a) +
                                         extended(i) * extended(result.h));
    fuzz_require(same_double(result.points[i].x, x),
                 "the abscissae are a + i*h");
  }
}

using operation = std::function<func(func&, func&, std::string*)>;
// The same on a pool, cut into pieces of `piece` points.
using pooled_operation = std::function<func(
    const func&, const func&, std::string*, const thread_pool&, std::size_t)>;

// One operation as the program calls it, whether it gives a reason with no
// table, and its form on a pool where it has a parallel path (empty where
// not: the fit's has a target of its own, cross_sum).
struct operation_row {
  const char* name;
  bool reports;
  operation run;
  pooled_operation on_pool;
};

// Runs `run` on the tables and on their nan-valued copies, and checks both.
void check_operation(const operation& run, bool reports, const func& left,
                     const func& right) {
  func own = left;
  func other = right;
  std::string why;
  func result;
  try {
    result = run(own, other, &why);
  } catch (const std::bad_alloc&) {
    return;
  }
  fuzz_require(same_table(own, left) && same_table(other, right),
               "the operands are unchanged");
  check_consistent(result, why, reports);

  func own_nan = with_nan_values(left);
  func other_nan = with_nan_values(right);
  std::string nan_why;
  func nan_result;
  try {
    nan_result = run(own_nan, other_nan, &nan_why);
  } catch (const std::bad_alloc&) {
    return;
  }
  fuzz_require(nan_result.count == result.count,
               "the values do not change the grid");
  for (std::size_t i = 0; i < nan_result.points.size(); ++i) {
    fuzz_require(same_double(nan_result.points[i].x, result.points[i].x),
                 "the values do not change the abscissae");
    fuzz_require(std::isnan(nan_result.points[i].y),
                 "every point of the result has its value set");
  }
}

// The parallel path against the serial one, both forced, on a pool of three
// threads and pieces of one point.
void check_twin(const pooled_operation& on_pool, const func& left,
                const func& right) {
  static const thread_pool pool(3);
  std::string serial_why;
  std::string why;
  func serial;
  func parallel;
  try {
    {
      const parallel_policy::forced_path forced(parallel_policy::path::serial);
      serial = on_pool(left, right, &serial_why, pool, 1);
    }
    const parallel_policy::forced_path forced(parallel_policy::path::parallel);
    parallel = on_pool(left, right, &why, pool, 1);
  } catch (const std::bad_alloc&) {
    return;
  }
  fuzz_require(same_table(parallel, serial) && why == serial_why,
               "the parallel path gives the serial table and reason");
}

std::vector<operation_row> operation_rows(double step) {
  std::vector<operation_row> rows;
  for (const pointwise_operation& pointwise : pointwise_operations) {
    rows.push_back({pointwise.name, true,
                    [&pointwise](func& l, func& r, std::string* why) {
                      return pointwise.run(l, r, why, program_pool(),
                                           parallel_policy::piece_items,
                                           nullptr);
                    },
                    [&pointwise](const func& l, const func& r, std::string* why,
                                 const thread_pool& pool, std::size_t piece) {
                      return pointwise.run(l, r, why, pool, piece, nullptr);
                    }});
  }
  const auto interpolated = [](double at) {
    return [at](const func& l, const func&, std::string* why,
                const thread_pool& pool, std::size_t piece) {
      return interpolate(l, at, why, pool, piece);
    };
  };
  const operation_row others[] = {
      {"operator+", false, [](func& l, func& r, std::string*) { return l + r; },
       nullptr},
      {"operator*", false, [](func& l, func& r, std::string*) { return r * l; },
       nullptr},
      {"Inter at the step", true,
       [step](func& l, func&, std::string* why) { return l.Inter(step, why); },
       interpolated(step)},
      {"Inter at 0.5", true,
       [](func& l, func&, std::string* why) { return l.Inter(0.5, why); },
       interpolated(0.5)},
      {"Inter without a reason", false,
       [step](func& l, func&, std::string*) { return l.Inter(step); }, nullptr},
      {"Approxy", true,
       [](func& l, func&, std::string* why) { return l.Approxy(why); },
       nullptr},
      {"Approxy without a reason", false,
       [](func&, func& r, std::string*) { return r.Approxy(); }, nullptr},
      // The menu's chains: a sum then its interpolation, a product then its
      // fit.
      {"sum, then Inter at 0.5", true,
       [](func& l, func& r, std::string* why) {
         const func sum = add_tables(l, r, why);
         return sum.count > 0 && small_grid(sum, 0.5) ? sum.Inter(0.5, why)
                                                      : sum;
       },
       nullptr},
      {"product, then Approxy", true,
       [](func& l, func& r, std::string* why) {
         const func product = multiply_tables(l, r, why);
         return product.count > 0 ? product.Approxy(why) : product;
       },
       nullptr},
  };
  rows.insert(rows.end(), std::begin(others), std::end(others));
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  byte_reader in(data, size);
  func left;
  func right;
  if (!make_table(&in, &left) || !make_table(&in, &right)) return 0;
  const double step = in.number();
  if (!small_grid(left, step) || !small_grid(left, 0.5)) return 0;

  for (const operation_row& row : operation_rows(step)) {
    check_operation(row.run, row.reports, left, right);
    if (row.on_pool) check_twin(row.on_pool, left, right);
  }
  return 0;
}
