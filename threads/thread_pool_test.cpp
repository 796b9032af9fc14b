#include "threads/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "threads/parallel_runs.h"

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
  constexpr std::size_t tasks = 10000;
  std::atomic<std::size_t> ran{0};
  std::atomic<std::size_t> started_after_stop{0};
  std::atomic<bool> said_stop{false};
  const std::thread::id caller = std::this_thread::get_id();
  int asked = 0;
  const bool finished = pool.for_each(
      tasks,
      [&](std::size_t) {
        if (said_stop.load()) {
          // Slow, so that a worker cannot run many in the moment between
          // the answer and the stop it sets.
          ++started_after_stop;
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The other threads hold their task until the stop, so that they
        // cannot run all of them while the caller waits for the scheduler.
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
  EXPECT_LT(ran.load(), tasks);
  // A worker may start a task in that moment; started on after the stop,
  // they would be thousands.
  EXPECT_LE(started_after_stop.load(), std::size_t{64});
}

TEST(ThreadPool, AnExceptionOfAWorkerReachesTheCaller) {
  const thread_pool pool(3);
  EXPECT_THROW(pool.for_each(
                   64,
                   [](std::size_t i) {
                     // Whichever thread takes task 40 throws, the caller or a worker; the
                     // exception must come out of for_each either way.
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
  // Slot 0 stands for the lead and slots 1 to 4 for the workers, so a repeated or skipped index
  // shows as a count other than 1.
  pool.run_together([&](unsigned k) { ++seen[k]; }, [&] { ++seen[0]; });
  for (const std::atomic<int>& count : seen) EXPECT_EQ(count.load(), 1);
}

namespace {

// Counts the threads that ever ran a share of a run: each constructs its
// own copy once.
std::atomic<int> threads_seen{0};
struct seen_once {
  seen_once() { ++threads_seen; }
};
// Constructed on a thread's first use of it, so taking its address in a share is enough to count
// the thread, and later runs on that thread add nothing.
thread_local seen_once this_thread_seen;

}  // namespace

TEST(ThreadPool, WorkersStartOnceAndServeEveryRun) {
  const thread_pool pool(4);
  // Constructing the pool starts no thread; the first run does.
  EXPECT_EQ(pool.workers_started(), 0U);
  threads_seen = 0;
  std::atomic<int> shares{0};
  for (int run = 0; run < 50; ++run) {
    pool.run_together(
        [&](unsigned) {
          (void)&this_thread_seen;
          ++shares;
        },
        [&] { ++shares; });
  }
  EXPECT_EQ(shares.load(), 50 * 4);
  EXPECT_EQ(pool.workers_started(), 3U);
  // The three workers, each once; the calling thread never looked.
  EXPECT_EQ(threads_seen.load(), 3);
}

TEST(ThreadPool, ARunInsideARunIsDoneByItsOwnThread) {
  const thread_pool pool(3);
  std::vector<std::atomic<int>> runs(20 * 30);
  parallel_runs inner_runs;
  const bool finished = pool.for_each(
      20,
      [&](std::size_t outer) {
        pool.for_each(
            30, [&](std::size_t inner) { ++runs[outer * 30 + inner]; },
            [](double) { return true; }, &inner_runs);
      },
      [](double) { return true; });
  EXPECT_TRUE(finished);
  for (const std::atomic<int>& count : runs) EXPECT_EQ(count.load(), 1);
  // The workers' shares of an inner run were taken by the thread that
  // asked for it: no run is counted as another thread's.
  EXPECT_EQ(inner_runs.runs(), 20U);
  EXPECT_EQ(inner_runs.shared(), 0U);
}

TEST(ThreadPool, TwoCallersShareOnePool) {
  const thread_pool pool(4);
  std::atomic<std::size_t> total{0};
  const auto call = [&] {
    for (int run = 0; run < 20; ++run) {
      pool.for_each(
          100, [&](std::size_t i) { total += i; }, [](double) { return true; });
    }
  };
  // Whichever caller finds the workers held does its run alone, so the two never wait for each
  // other's runs.
  std::thread other(call);
  call();
  other.join();
  // The indexes 0 to 99 add up to 4950, for each of 20 runs of two callers: 198000 in all.
  EXPECT_EQ(total.load(), std::size_t{2 * 20 * 4950});
}

TEST(ThreadPool, ForEachOnOneThreadReportsRisingFractionsBelowOne) {
  const thread_pool pool(1);
  std::vector<double> fractions;
  EXPECT_TRUE(pool.for_each(
      100, [](std::size_t) {},
      [&](double fraction) {
        fractions.push_back(fraction);
        return true;
      }));
  // One question before the start and one before each of tasks 1 to 99; the last is asked with 99
  // done, at 0.99.
  ASSERT_EQ(fractions.size(), 100U);
  EXPECT_EQ(fractions.front(), 0);
  for (std::size_t k = 1; k < fractions.size(); ++k) {
    EXPECT_GT(fractions[k], fractions[k - 1]);
    EXPECT_LT(fractions[k], 1);
  }
}

TEST(ThreadSetting, TakesWholeNumbersFromOneToTheCapAndSaysWhyOtherwise) {
  const struct {
    const char* setting;
    unsigned threads;
    bool told;  // Whether the setting is said to be unusable.
    // The last two pass 2^64: read into 64 bits without a guard they would
    // be 9 and 1, thread counts that look like a choice.
  } cases[] = {
      {nullptr, 6, false},
      {"", 6, false},
      {"1", 1, false},
      {"9", 9, false},
      {"09", 9, false},
      {"256", 256, false},
      {"0", 6, true},
      {"-1", 6, true},
      {"abc", 6, true},
      {"257", 6, true},
      {"1025", 6, true},
      {"99999", 6, true},
      {"3 ", 6, true},
      {" 3", 6, true},
      {"+3", 6, true},
      {"0x9", 6, true},
      {"9.0", 6, true},
      {"18446744073709551625", 6, true},
      {"18446744073709551617", 6, true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.setting == nullptr ? "(unset)" : row.setting);
    std::string problem;
    EXPECT_EQ(threads_from_setting(row.setting, 6, &problem), row.threads);
    EXPECT_EQ(!problem.empty(), row.told) << problem;
  }
  std::string problem;
  threads_from_setting("abc", 15, &problem);
  EXPECT_EQ(problem,
            "\"abc\" is not a whole number from 1 to 256; using 15 threads");
  threads_from_setting("0", 1, &problem);
  EXPECT_EQ(problem,
            "\"0\" is not a whole number from 1 to 256; using 1 thread");
}
