// The pool where memory for a worker cannot be had: in the program of the
// memory tests, whose global operator new fails above a cap.

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <vector>

#include "tests/memory_cap.h"
#include "threads/thread_pool.h"

TEST(ThreadPoolMemory, WorkersWithoutMemoryLeaveTheWorkToTheCaller) {
  std::vector<std::atomic<int>> runs(1000);
  const thread_pool pool(4);
  {
    // Not a byte for the workers' list or their threads' state.
    const memory_cap cap(0);
    EXPECT_TRUE(pool.for_each(
        runs.size(), [&](std::size_t i) { ++runs[i]; },
        [](double) { return true; }));
  }
  EXPECT_EQ(pool.workers_started(), 0U);
  for (const std::atomic<int>& count : runs) EXPECT_EQ(count.load(), 1);
  // Not tried again: the work stays on the calling thread.
  EXPECT_TRUE(pool.for_each(
      runs.size(), [&](std::size_t i) { ++runs[i]; },
      [](double) { return true; }));
  EXPECT_EQ(pool.workers_started(), 0U);
  for (const std::atomic<int>& count : runs) EXPECT_EQ(count.load(), 2);
}

TEST(ThreadPoolMemory, AWorkerWithoutMemoryForItsThreadIsLeftOut) {
  std::vector<std::atomic<int>> runs(1000);
  const thread_pool pool(4);
  {
    // Room for the list of three workers, none for a thread's state, which
    // holds the function it runs.
    const memory_cap cap(3 * sizeof(void*));
    EXPECT_TRUE(pool.for_each(
        runs.size(), [&](std::size_t i) { ++runs[i]; },
        [](double) { return true; }));
  }
  EXPECT_EQ(pool.workers_started(), 0U);
  for (const std::atomic<int>& count : runs) EXPECT_EQ(count.load(), 1);
}
