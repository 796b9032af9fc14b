#ifndef TABFUNC_OPERATIONS_CROSS_SUM_CHAIN_H_
#define TABFUNC_OPERATIONS_CROSS_SUM_CHAIN_H_

#include <cstddef>

#include "numeric/extended.h"

// The chain itself, which every other engine gives the bits of: one step
// is sum = double(extended(sum) + x * y), and the steps run in order.
namespace cross_sum_detail {

// One step of the chain: the update formed in extended, rounded to double
// (by the software type's shortcut where it has one).
inline double chain_step(double sum, extended x, double y) {
  return multiply_add_to_double(sum, static_cast<double>(x), y);
}

// The chain over y[0 .. count), in lanes where they vouch for the sums
// (with lanes, and where the processor has them).
double add_products(double sum, double x, const double* y, std::size_t count,
                    bool lanes);

// The same, where the sum may already be infinite or nan: then a finite
// product leaves it as it is, and only the others take a step.
double redo_steps(double sum, double x, const double* y, std::size_t count,
                  bool lanes);

}  // namespace cross_sum_detail

#endif  // TABFUNC_OPERATIONS_CROSS_SUM_CHAIN_H_
