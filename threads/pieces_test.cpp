#include "threads/pieces.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "threads/parallel_policy.h"
#include "threads/parallel_runs.h"
#include "threads/thread_pool.h"
#include "threads/work_monitor.h"

namespace {

// Says stop at its `stop_at`-th question (never when 0), and keeps what it
// was told.
class scripted_monitor : public work_monitor {
 public:
  explicit scripted_monitor(int stop_at) : stop_at_(stop_at) {}
  bool keep_going(double fraction) override {
    fractions.push_back(fraction);
    ++asked;
    return stop_at_ == 0 || static_cast<int>(fractions.size()) < stop_at_;
  }
  std::vector<double> fractions;
  std::atomic<int> asked{0};  // For other threads to look at.

 private:
  int stop_at_;
};

}  // namespace

TEST(ForPieces, CoversEveryItemOnceWhateverTheCut) {
  using parallel_policy::path;
  for (const path taken : {path::serial, path::parallel}) {
    const parallel_policy::forced_path forced(taken);
    for (const unsigned threads : {1U, 2U, 7U}) {
      const thread_pool pool(threads);
      for (const std::size_t count : {0U, 1U, 5U, 64U, 1000U}) {
        for (const std::size_t piece : {0U, 1U, 3U, 64U, 5000U}) {
          SCOPED_TRACE(std::string(taken == path::serial ? "serial, " : "") +
                       std::to_string(threads) + " threads, " +
                       std::to_string(count) + " items, piece " +
                       std::to_string(piece));
          const bool on_pool =
              taken == path::parallel && threads > 1 && count > 0;
          std::vector<std::atomic<int>> runs(count);
          for (const bool watched : {false, true}) {
            scripted_monitor monitor(0);
            parallel_runs counted;
            for (std::atomic<int>& r : runs) r = 0;
            const bool finished = for_pieces(
                pool, count, piece, watched ? &monitor : nullptr, &counted,
                [&](std::size_t begin, std::size_t end) {
                  EXPECT_LT(begin, end);
                  // Unwatched, the serial twin takes the whole as one piece.
                  if (watched || on_pool) {
                    EXPECT_LE(end - begin, std::max<std::size_t>(piece, 1));
                  }
                  for (std::size_t i = begin; i < end; ++i) ++runs[i];
                });
            EXPECT_TRUE(finished);
            EXPECT_EQ(counted.runs(), on_pool ? 1U : 0U);
            for (const std::atomic<int>& r : runs) EXPECT_EQ(r.load(), 1);
          }
        }
      }
    }
  }
}

TEST(ForPieces, PiecesRunOnMoreThanOneThreadOfAPool) {
  const parallel_policy::forced_path forced(parallel_policy::path::parallel);
  const thread_pool pool(4);
  std::mutex lock;
  std::set<std::thread::id> threads;
  parallel_runs counted;
  for_pieces(pool, 64, 1, nullptr, &counted, [&](std::size_t, std::size_t) {
    // Long enough that the calling thread cannot take every piece first.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::lock_guard<std::mutex> hold(lock);
    threads.insert(std::this_thread::get_id());
  });
  EXPECT_GT(threads.size(), 1U);
  // What the twin tests rely on: the count says what the threads did.
  EXPECT_EQ(counted.runs(), 1U);
  EXPECT_EQ(counted.shared(), 1U);
}

TEST(ForPieces, AStopStartsNoFurtherPiece) {
  const parallel_policy::forced_path forced(parallel_policy::path::parallel);
  for (const unsigned threads : {1U, 4U}) {
    SCOPED_TRACE(threads);
    const thread_pool pool(threads);
    scripted_monitor monitor(3);
    std::atomic<std::size_t> items{0};
    const std::thread::id caller = std::this_thread::get_id();
    // The other threads hold their piece until the stop, so that they
    // cannot run all of them between two questions.
    const bool finished =
        for_pieces(pool, 100000, 100, &monitor, nullptr,
                   [&](std::size_t begin, std::size_t end) {
                     while (std::this_thread::get_id() != caller &&
                            monitor.asked.load() < 3) {
                       std::this_thread::yield();
                     }
                     items += end - begin;
                   });
    EXPECT_FALSE(finished);
    EXPECT_LT(items.load(), std::size_t{100000});
    ASSERT_EQ(monitor.fractions.size(), 3U);
    for (const double fraction : monitor.fractions) {
      EXPECT_GE(fraction, 0);
      EXPECT_LT(fraction, 1);
    }
    if (threads == 1) {
      // The serial twin: two pieces ran, in order, each after its question.
      EXPECT_EQ(items.load(), std::size_t{200});
      EXPECT_EQ(monitor.fractions[1], 1.0 / 1000);
    }
  }
}
