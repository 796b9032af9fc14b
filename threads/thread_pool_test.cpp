#include "threads/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <new>
#include <thread>
#include <vector>

TEST(ThreadPool, ForEachRunsEveryTaskOnceOnAnySize) {
  for (const unsigned threads : {1U, 2U, 7U}) {
    SCOPED_TRACE(threads);
    const thread_pool pool(threads);
    std::vector<std::atomic<int>> runs(1000);
    const bool finished = pool.for_each(
        runs.size(), [&](std::size_t i) { ++runs[i]; },
        [](double) { return true; });
    EXPECT_TRUE(finished);
    for (const std::atomic<int>& count : runs) EXPECT_EQ(count.load(), 1);
  }
}

TEST(ThreadPool, ForEachStopsTakingTasksOnceTheCallerSaysStop) {
  const thread_pool pool(4);
  std::atomic<std::size_t> ran{0};
  std::atomic<bool> said_stop{false};
  const std::thread::id caller = std::this_thread::get_id();
  int asked = 0;
  // The other threads hold their task until the stop, so that they cannot
  // run all of them while the caller waits for the scheduler.
  const bool finished = pool.for_each(
      100000,
      [&](std::size_t) {
        while (std::this_thread::get_id() != caller && !said_stop.load()) {
          std::this_thread::yield();
        }
        ++ran;
      },
      [&](double fraction) {
        EXPECT_GE(fraction, 0);
        EXPECT_LE(fraction, 1);
        if (++asked < 3) return true;
        said_stop.store(true);
        return false;
      });
  EXPECT_FALSE(finished);
  EXPECT_LT(ran.load(), std::size_t{100000});
}

TEST(ThreadPool, AnExceptionOfAWorkerReachesTheCaller) {
  const thread_pool pool(3);
  EXPECT_THROW(pool.for_each(
                   64,
                   [](std::size_t i) {
                     if (i == 40) throw std::bad_alloc();
                   },
                   [](double) { return true; }),
               std::bad_alloc);
  EXPECT_THROW(pool.run_together(
                   [](unsigned k) {
                     if (k == 2) throw std::bad_alloc();
                   },
                   [] {}),
               std::bad_alloc);
}

TEST(ThreadPool, RunTogetherGivesEachWorkerItsOwnIndex) {
  const thread_pool pool(5);
  std::vector<std::atomic<int>> seen(5);
  pool.run_together([&](unsigned k) { ++seen[k]; }, [&] { ++seen[0]; });
  for (const std::atomic<int>& count : seen) EXPECT_EQ(count.load(), 1);
}
