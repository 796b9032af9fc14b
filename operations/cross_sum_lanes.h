#ifndef TABFUNC_OPERATIONS_CROSS_SUM_LANES_H_
#define TABFUNC_OPERATIONS_CROSS_SUM_LANES_H_

#include <cstddef>
#include <cstdint>

/// The block model's free steps several at a time, where the processor
/// has the lanes: AVX2 with FMA on x86-64 (asked at run time, as the
/// program is built for the baseline), NEON on ARM64.
///
/// A free step adds to m the product x * y[l] in units of 2^(e-52) (the
/// product in units of the extended ulp, `scaled_x` * y[l], rounded to 64
/// bits and to an integer, then to a multiple of 2048), where the caller
/// has made sure that no step leaves the binade, every |product| is below
/// 2^61 units and the steps' sizes add up to less than 2^50. The lanes
/// take the exact product as a sum of two doubles and decide each step
/// where it lies far enough from a rounding boundary that both roundings
/// agree; they stop before the first step they cannot decide (a tie among
/// them) and before a tail of fewer than a vector's steps, which the exact
/// scalar step takes. Returns the index of the first step not taken.
std::size_t lane_free_steps(double scaled_x, const double* y, std::size_t i,
                            std::size_t steps, std::int64_t* m);

/// Whether this processor runs lane_free_steps; where it does not, the
/// function takes no step.
bool lanes_available();

#endif  // TABFUNC_OPERATIONS_CROSS_SUM_LANES_H_
