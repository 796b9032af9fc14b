/*
 * Checks the ordering, stopping and failure rules of ordered_blocks by running it on real pools of
 * one to seven threads. The make callbacks run on several threads at once, so what they share is
 * atomic or kept apart by slot; the use callbacks run on the calling thread alone and touch plain
 * containers. Where a test needs the workers to take part, make sleeps for a millisecond, so that
 * the caller cannot finish the blocks before they wake.
 */
#include "threads/ordered_blocks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <new>
#include <thread>
#include <vector>

#include "threads/parallel_policy.h"
#include "threads/thread_pool.h"

TEST(OrderedBlocks, UsesEveryBlockOnceInOrderFromItsSlot) {
  for (const unsigned threads : {1U, 2U, 7U}) {
    const thread_pool pool(threads);
    for (const std::size_t slots :
         {std::size_t{0}, std::size_t{1}, std::size_t{3},
          parallel_policy::write_slots(pool)}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " +
                   std::to_string(slots) + " slots");
      // Zero slots count as one in the pipeline, so the storage needs one element there too.
      std::vector<std::size_t> storage(std::max<std::size_t>(slots, 1));
      std::vector<std::atomic<int>> made(500);
      std::vector<std::size_t> used;
      const bool finished = ordered_blocks(
          pool, made.size(), slots,
          [&](std::size_t block, std::size_t slot) {
            ++made[block];
            // A plain write is enough: the slot is handed out again only after its block was used.
            // With 3 slots, block 7 goes into slot 1 once block 4 has left it.
            storage[slot] = block;
          },
          [&](std::size_t block, std::size_t slot) {
            // A slot refilled too early would show a later block's number here.
            EXPECT_EQ(storage[slot], block);
            used.push_back(block);
            return true;
          });
      EXPECT_TRUE(finished);
      ASSERT_EQ(used.size(), made.size());
      for (std::size_t k = 0; k < used.size(); ++k) {
        EXPECT_EQ(used[k], k);
        EXPECT_EQ(made[k].load(), 1);
      }
    }
  }
}

TEST(OrderedBlocks, AStopMakesNoFurtherBlock) {
  for (const unsigned threads : {1U, 4U}) {
    SCOPED_TRACE(threads);
    const thread_pool pool(threads);
    const std::size_t slots = parallel_policy::write_slots(pool);
    std::atomic<std::size_t> made{0};
    // While block 5 is in use, used_ is still 5, so take() hands out only blocks below 5 + slots.
    const bool finished = ordered_blocks(
        pool, 100000, slots, [&](std::size_t, std::size_t) { ++made; },
        [](std::size_t block, std::size_t) { return block < 5; });
    EXPECT_FALSE(finished);
    // Blocks 0 to 5, and at most the slots' worth made ahead of the stop.
    EXPECT_LE(made.load(), 6 + slots);
  }
}

TEST(OrderedBlocks, AFailedBlockReachesTheCaller) {
  for (const unsigned threads : {1U, 4U}) {
    SCOPED_TRACE(threads);
    const thread_pool pool(threads);
    // With one thread the caller makes block 37 itself; with four, a worker may meet the exception
    // instead.
    EXPECT_THROW(ordered_blocks(
                     pool, 1000, parallel_policy::write_slots(pool),
                     [](std::size_t block, std::size_t) {
                       if (block == 37) throw std::bad_alloc();
                     },
                     [](std::size_t, std::size_t) { return true; }),
                 std::bad_alloc);
  }
}

// The caller's wait for a block that a worker failed to make: the
// pipeline runs on a thread of the test's own, so that a caller left
// waiting fails the test in seconds instead of holding the suite.
TEST(OrderedBlocks, ABlockThatFailsOnAWorkerReachesTheCaller) {
  const thread_pool pool(4);
  std::atomic<bool> worker_threw{false};
  std::promise<bool> caught;
  std::future<bool> outcome = caught.get_future();
  std::thread caller([&] {
    // Taken inside this thread, since it is the one that calls ordered_blocks.
    const std::thread::id self = std::this_thread::get_id();
    try {
      ordered_blocks(
          pool, 1000, parallel_policy::write_slots(pool),
          [&](std::size_t, std::size_t) {
            if (std::this_thread::get_id() == self) {
              // Slow on the caller, so that the workers make blocks too.
              std::this_thread::sleep_for(std::chrono::milliseconds(1));
            } else if (!worker_threw.exchange(true)) {
              // exchange returns the old value, so only the first block made on a worker throws.
              throw std::bad_alloc();
            }
          },
          [](std::size_t, std::size_t) { return true; });
      caught.set_value(false);
    } catch (const std::bad_alloc&) {
      caught.set_value(true);
    }
  });
  if (outcome.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    std::fprintf(stderr, "ordered_blocks still waits for the failed block\n");
    // Leaves without running destructors: destroying the still joinable thread would call
    // std::terminate, and joining it would wait forever.
    std::_Exit(1);
  }
  caller.join();
  EXPECT_TRUE(outcome.get());
  EXPECT_TRUE(worker_threw.load());
}

TEST(OrderedBlocks, BlocksAreMadeOffTheCallingThread) {
  const thread_pool pool(4);
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> elsewhere{0};
  ordered_blocks(
      pool, 64, parallel_policy::write_slots(pool),
      [&](std::size_t, std::size_t) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Counts only blocks made by workers.
        if (std::this_thread::get_id() != caller) ++elsewhere;
      },
      [](std::size_t, std::size_t) { return true; });
  EXPECT_GT(elsewhere.load(), 0);
}
