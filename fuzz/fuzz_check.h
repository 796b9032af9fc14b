#ifndef TABFUNC_FUZZ_FUZZ_CHECK_H_
#define TABFUNC_FUZZ_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>

#include "table/func.h"
// same_bits and same_table, shared with the unit tests.
#include "tests/same_table.h"

/// Ends the run when a property of the program does not hold: the fuzzer
/// keeps the input as a crash, and the corpus replay fails.
inline void fuzz_require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

/// Equal bit for bit: the sign of zero and a nan's payload count.
inline bool same_double(double left, double right) {
  return same_bits(left, right);
}

#endif  // TABFUNC_FUZZ_FUZZ_CHECK_H_
