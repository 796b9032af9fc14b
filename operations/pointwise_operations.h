#ifndef TABFUNC_OPERATIONS_POINTWISE_OPERATIONS_H_
#define TABFUNC_OPERATIONS_POINTWISE_OPERATIONS_H_

// Every pointwise operation of the program, one row each. The twin test of
// the parallel path (operations/pointwise_test.cpp) and the operations fuzz
// target take every row: an operation added here is tested on the pool
// and fuzzed without another line.

#include <cstddef>
#include <string>

#include "numeric/extended.h"
#include "operations/combine.h"
#include "table/func.h"

/// An operation's name, the function the program calls, on a pool with
/// its cut, and the rule that gives one value from a pair.
struct pointwise_operation {
  const char* name;
  func (*run)(const func& own, const func& other, std::string* why,
              const thread_pool& pool, std::size_t piece,
              work_monitor* monitor);
  double (*rule)(double own, double other);
};

inline constexpr pointwise_operation pointwise_operations[] = {
    {"sum", add_tables, sum_to_double},
    {"product", multiply_tables, product_to_double},
};

#endif  // TABFUNC_OPERATIONS_POINTWISE_OPERATIONS_H_
