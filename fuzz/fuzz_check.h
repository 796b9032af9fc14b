#ifndef TABFUNC_FUZZ_FUZZ_CHECK_H_
#define TABFUNC_FUZZ_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>

/// Ends the run when a property of the program does not hold: the fuzzer
/// keeps the input as a crash, and the corpus replay fails.
inline void fuzz_require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

#endif  // TABFUNC_FUZZ_FUZZ_CHECK_H_
