#ifndef TABFUNC_OPERATIONS_INTERPOLATION_H_
#define TABFUNC_OPERATIONS_INTERPOLATION_H_

#include <cstddef>
#include <string>

#include "table/func.h"

/// source.Inter(step, why), computed on the threads of `pool` in pieces of
/// `piece` result points: each piece starts from a guess of the source index
/// the serial pass would have there, and from the first piece whose guess
/// does not continue the piece before it the rest is done serially, so the
/// result is the serial one for every input. Asks `monitor` (null allowed)
/// between pieces; a stop gives no table and "interrupted".
func interpolate(const func& source, double step, std::string* why,
                 const thread_pool& pool, std::size_t piece,
                 work_monitor* monitor = nullptr);

#endif  // TABFUNC_OPERATIONS_INTERPOLATION_H_
