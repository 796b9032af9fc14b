#ifndef TABFUNC_TESTS_TWIN_CHECKS_H_
#define TABFUNC_TESTS_TWIN_CHECKS_H_

// What every twin test needs: tables compared bit for bit, and proof that
// the parallel side it compares really ran, on more than one thread.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

// same_bits and same_table, which every twin test compares with.
#include "tests/same_table.h"
#include "threads/parallel_runs.h"

/// A stage's parallel runs from its making on: a twin test checks that its
/// parallel side ran as often as it meant, and on more than one thread,
/// so that a threshold that moves cannot leave it comparing the serial
/// path with itself.
class runs_since {
 public:
  explicit runs_since(const parallel_runs& stage)
      : stage_(stage), runs_(stage.runs()), shared_(stage.shared()) {}

  std::uint64_t runs() const { return stage_.runs() - runs_; }
  std::uint64_t shared() const { return stage_.shared() - shared_; }

  /// Expects `expected` parallel runs, more than one thread in at least one,
  /// and records both counts with the test's result (--gtest_output=xml).
  void expect(std::uint64_t expected) const {
    ::testing::Test::RecordProperty("parallel_runs", std::to_string(runs()));
    ::testing::Test::RecordProperty("shared_runs", std::to_string(shared()));
    EXPECT_EQ(runs(), expected) << "parallel runs";
    EXPECT_GT(shared(), 0U) << "parallel runs on more than one thread";
  }

 private:
  const parallel_runs& stage_;
  std::uint64_t runs_;
  std::uint64_t shared_;
};

#endif  // TABFUNC_TESTS_TWIN_CHECKS_H_
