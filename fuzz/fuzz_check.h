#ifndef TABFUNC_FUZZ_FUZZ_CHECK_H_
#define TABFUNC_FUZZ_FUZZ_CHECK_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "table/func.h"

/// Ends the run when a property of the program does not hold: the fuzzer
/// keeps the input as a crash, and the corpus replay fails.
inline void fuzz_require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

/// Equal bit for bit: the sign of zero and a nan's payload count.
inline bool same_double(double left, double right) {
  std::uint64_t left_bits;
  std::uint64_t right_bits;
  std::memcpy(&left_bits, &left, sizeof left);
  std::memcpy(&right_bits, &right, sizeof right);
  return left_bits == right_bits;
}

/// Every field and point equal bit for bit.
inline bool same_table(const func& left, const func& right) {
  if (!same_double(left.a, right.a) || !same_double(left.b, right.b) ||
      !same_double(left.h, right.h) || left.count != right.count ||
      left.points.size() != right.points.size()) {
    return false;
  }
  for (std::size_t i = 0; i < left.points.size(); ++i) {
    if (!same_double(left.points[i].x, right.points[i].x) ||
        !same_double(left.points[i].y, right.points[i].y)) {
      return false;
    }
  }
  return true;
}

#endif  // TABFUNC_FUZZ_FUZZ_CHECK_H_
