#include "threads/rounds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <new>
#include <vector>

#include "threads/thread_pool.h"

TEST(Rounds, EachRoundRunsEveryTaskOnceWhileTheLeadWorks) {
  for (const unsigned threads : {1U, 2U, 7U}) {
    SCOPED_TRACE(threads);
    const thread_pool pool(threads);
    std::vector<std::atomic<int>> runs(5 * 100);
    int lead_work = 0;
    run_rounds(pool, [&](task_rounds& rounds) {
      for (std::size_t round = 0; round < 5; ++round) {
        rounds.post(100,
                    [&, round](std::size_t i) { ++runs[round * 100 + i]; });
        ++lead_work;  // The lead's own part, while the others work.
        rounds.join();
        // Every task of the round has returned once join does.
        for (std::size_t i = 0; i < 100; ++i) {
          EXPECT_EQ(runs[round * 100 + i].load(), 1);
        }
      }
    });
    EXPECT_EQ(lead_work, 5);
  }
}

TEST(Rounds, FailuresReachTheLeadAndTheCaller) {
  for (const unsigned threads : {1U, 3U}) {
    SCOPED_TRACE(threads);
    const thread_pool pool(threads);
    // A task's exception comes out of join, and the rounds go on after it.
    int caught = 0;
    run_rounds(pool, [&](task_rounds& rounds) {
      rounds.post(50, [](std::size_t i) {
        if (i == 17) throw std::bad_alloc();
      });
      try {
        rounds.join();
      } catch (const std::bad_alloc&) {
        ++caught;
      }
      std::atomic<int> ran{0};
      rounds.post(10, [&](std::size_t) { ++ran; });
      rounds.join();
      EXPECT_EQ(ran.load(), 10);
    });
    EXPECT_EQ(caught, 1);
    // A lead that throws with a round unjoined: no wait without end.
    EXPECT_THROW(run_rounds(pool,
                            [](task_rounds& rounds) {
                              rounds.post(1000, [](std::size_t) {});
                              throw std::bad_alloc();
                            }),
                 std::bad_alloc);
  }
}

TEST(Rounds, RunOnABusyPoolByTheCallerAlone) {
  const thread_pool pool(3);
  std::atomic<int> ran{0};
  pool.for_each(
      4,
      [&](std::size_t) {
        run_rounds(pool, [&](task_rounds& rounds) {
          rounds.post(25, [&](std::size_t) { ++ran; });
          rounds.join();
        });
      },
      [](double) { return true; });
  EXPECT_EQ(ran.load(), 100);
}
