// The parallel reader and writer against their serial twins: random tables,
// several pool sizes, windows and pieces cut anywhere, bad words anywhere.

#include "table/table_text_parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "table/table_text.h"
#include "tests/twin_checks.h"
#include "threads/parallel_runs.h"
#include "threads/thread_pool.h"

namespace {

func sentinel() {
  func table;
  table.a = 1.5;
  table.b = -2.5;
  table.h = 0.25;
  table.count = 2;
  table.points = {{1, 2}, {3, 4}};
  return table;
}

// Fixed bytes handed out as asked, with the furthest byte handed out kept:
// how far a reader has read.
class counted_buffer : public std::streambuf {
 public:
  explicit counted_buffer(const std::string& text) : text_(text) {}
  std::size_t handed_out() const { return next_; }

 protected:
  std::streamsize xsgetn(char* out, std::streamsize wanted) override {
    const std::size_t length =
        std::min(static_cast<std::size_t>(wanted), text_.size() - next_);
    std::memcpy(out, text_.data() + next_, length);
    next_ += length;
    return static_cast<std::streamsize>(length);
  }

 private:
  const std::string& text_;
  std::size_t next_ = 0;
};

struct outcome {
  bool loaded;
  std::string why;
  func table;
  std::size_t read;  // The bytes its outcome depends on: its reach.
};

outcome read_serially(const std::string& text) {
  counted_buffer buffer(text);
  std::istream in(&buffer);
  outcome result{false, "", sentinel(), 0};
  std::uintmax_t reach = 0;
  result.loaded = read_table(in, &result.table, &result.why, &reach);
  // The outcome cannot depend on a byte that was never read.
  EXPECT_TRUE(reach == std::numeric_limits<std::uintmax_t>::max() ||
              reach <= buffer.handed_out());
  result.read =
      static_cast<std::size_t>(std::min<std::uintmax_t>(reach, text.size()));
  return result;
}

outcome read_in_parallel(const std::string& text, const thread_pool& pool,
                         reading_cuts cuts) {
  counted_buffer buffer(text);
  std::istream in(&buffer);
  outcome result{false, "", sentinel(), 0};
  std::uintmax_t reach = 0;
  result.loaded = read_table(in, text.size(), &result.table, &result.why,
                             &reach, pool, cuts);
  result.read =
      static_cast<std::size_t>(std::min<std::uintmax_t>(reach, text.size()));
  return result;
}

void expect_same(const outcome& serial, const outcome& parallel) {
  EXPECT_EQ(parallel.loaded, serial.loaded);
  EXPECT_EQ(parallel.why, serial.why);
  EXPECT_TRUE(same_table(parallel.table, serial.table));
  EXPECT_EQ(parallel.read, serial.read);
}

// A random table file: mostly numbers of every form, now and then a word
// that is not one, a count that is true, short, long or bad, and any
// whitespace.
std::string random_table(std::mt19937_64& random) {
  static const char* const spaces[] = {" ", "\n", "\t", "\r\n", "  ", "\v\f"};
  static const char* const words[] = {"0",
                                      "-12",
                                      "3.5",
                                      ".5",
                                      "5.",
                                      "+2",
                                      "1e5",
                                      "-2.5E-3",
                                      "1e-400",
                                      "007",
                                      "123456789012345678901234567890",
                                      "0.1",
                                      "-0"};
  static const char* const bad_words[] = {
      "abc", "1e", "nan", "inf", "0x1", "1e400", "--1", "1.2.3", "\x1b[2J"};
  auto pick = [&](std::size_t n) {
    return static_cast<std::size_t>(random() % n);
  };
  auto space = [&] { return std::string(spaces[pick(std::size(spaces))]); };
  const std::size_t pairs = pick(60);
  std::string text;
  if (pick(4) == 0) text += space();
  switch (pick(12)) {
    case 0:
      text += std::to_string(pairs + 1 + pick(3));
      break;
    case 1:
      text += pairs > 0 ? std::to_string(pairs - 1) : "0";
      break;
    case 2:
      text += "3.0";
      break;
    case 3:
      text += "-4";
      break;
    case 4:
      text += "99999999999";
      break;
    default:
      text += std::to_string(pairs);
  }
  const bool spoiled = pick(3) == 0;
  const std::size_t spoiled_at = pairs > 0 ? pick(2 * pairs) : 0;
  for (std::size_t k = 0; k < 2 * pairs; ++k) {
    text += space();
    if (spoiled && k == spoiled_at) {
      text += bad_words[pick(std::size(bad_words))];
    } else {
      text += words[pick(std::size(words))];
    }
  }
  if (pick(3) == 0) text += space() + "trailing words 1e400";
  if (pick(3) == 0) text += space() + "1 2.5 -3";
  if (pick(2) == 0) text += space();
  // A byte-order mark before the table is skipped; a part of one is not.
  if (pick(5) == 0) text = "\xEF\xBB\xBF" + text;
  if (pick(20) == 0) text = "\xEF\xBB" + text;
  return text;
}

TEST(ParallelReader, GivesTheSerialOutcomeOnRandomTables) {
  std::mt19937_64 random(15);
  const thread_pool pools[] = {thread_pool(1), thread_pool(2), thread_pool(7)};
  const runs_since counted(stage_runs::read);
  for (int round = 0; round < 400; ++round) {
    const std::string text = random_table(random);
    const outcome serial = read_serially(text);
    for (const thread_pool& pool : pools) {
      const reading_cuts cuts{1 + random() % 40, 1 + random() % 12};
      SCOPED_TRACE("round " + std::to_string(round) + ", " +
                   std::to_string(pool.size()) + " threads, window " +
                   std::to_string(cuts.window) + ", piece " +
                   std::to_string(cuts.piece) + ": " + text);
      expect_same(serial, read_in_parallel(text, pool, cuts));
    }
  }
  counted.expect(400 * 3);
}

// Files larger than the serial reader's chunks, where how far it reads
// shows, and words beyond the longest length.
TEST(ParallelReader, GivesTheSerialOutcomeOnLargeFiles) {
  std::string pairs;
  for (int i = 0; i < 40000; ++i) {
    pairs += std::to_string(i) + " " + std::to_string(i * 0.25) + "\n";
  }
  const std::string long_word(std::size_t{1} << 20, '7');
  // As many pairs as end before the serial reader's first chunk does, 30
  // bytes short of it: the numbers after them run on into the next chunk.
  const std::size_t chunk = std::size_t{1} << 18;
  std::size_t held_pairs = 0;
  for (std::size_t end = 0; (end = pairs.find('\n', end) + 1) + 40 < chunk;) {
    ++held_pairs;
  }
  const std::string to_chunk_end = std::to_string(held_pairs) + "\n" + pairs;
  // Abscissae one apart over more points than the check takes at a time,
  // and the same with one step of 2 just where two of its pieces meet.
  std::string steps = "200000\n";
  std::string broken = steps;
  for (int i = 0; i < 200000; ++i) {
    steps += std::to_string(i) + " 1\n";
    broken += std::to_string(i < 65536 ? i : i + 1) + " 1\n";
  }
  struct large_case {
    const char* name;
    std::string text;
  };
  const large_case cases[] = {
      {"all pairs", "40000\n" + pairs},
      {"fewer pairs than the file holds", "3\n" + pairs},
      {"a count beyond the pairs", "40001\n" + pairs},
      {"a bad word early", "40000\n0 x " + pairs},
      {"a bad word late", "40000\n" + pairs + " x"},
      {"a count of 2^20 digits", long_word + " 1 2"},
      {"a count one digit longer", long_word + "7 1 2"},
      {"a number of 2^20 digits", "2\n1 2 3 " + long_word + " " + pairs},
      {"a number one digit longer", "2\n1 2 3 " + long_word + "7 " + pairs},
      {"a long number that reads as 1",
       "2\n1 2 3 1." + std::string(std::size_t{1} << 20, '0') + " " + pairs},
      {"a long number at the end", "2\n1 2 3 " + long_word + "7"},
      {"a long number not needed", "1\n1 2 " + long_word + "7"},
      {"leading whitespace", std::string(600000, ' ') + "1 2 3"},
      {"only whitespace", std::string(600000, '\n')},
      {"numbers after the pairs past a chunk's end", to_chunk_end},
      {"numbers after the pairs to the end of a chunk that ends the file",
       to_chunk_end.substr(0, chunk)},
      {"abscissae one apart", steps},
      {"one step of 2 where the check's pieces meet", broken},
      {"a byte-order mark",
       "\xEF\xBB\xBF"
       "40000\n" +
           pairs},
  };
  const thread_pool pools[] = {thread_pool(1), thread_pool(3)};
  const reading_cuts cuts_tried[] = {
      {std::size_t{1} << 16, std::size_t{1} << 12},
      {100003, 977},
      reading_cuts(),
  };
  const runs_since counted(stage_runs::read);
  for (const large_case& c : cases) {
    const outcome serial = read_serially(c.text);
    for (const thread_pool& pool : pools) {
      for (const reading_cuts& cuts : cuts_tried) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(pool.size()) +
                     " threads, window " + std::to_string(cuts.window));
        expect_same(serial, read_in_parallel(c.text, pool, cuts));
      }
    }
  }
  counted.expect(std::size(cases) * std::size(pools) * std::size(cuts_tried));
}

// A stream longer than the size it was said to have: the points outgrow
// the room set aside and still come out right.
TEST(ParallelReader, ReadsAStreamLongerThanItsSize) {
  std::string text = "300";
  for (int i = 0; i < 300; ++i) text += " " + std::to_string(i) + " 1";
  const outcome serial = read_serially(text);
  counted_buffer buffer(text);
  std::istream in(&buffer);
  func table = sentinel();
  std::string why;
  const thread_pool pool(4);
  ASSERT_TRUE(
      read_table(in, 40, &table, &why, nullptr, pool, reading_cuts{64, 16}));
  EXPECT_TRUE(same_table(table, serial.table));
}

func random_points(std::mt19937_64& random, std::size_t count) {
  func table;
  std::uniform_int_distribution<std::uint64_t> bits;
  for (std::size_t i = 0; i < count; ++i) {
    double x = 0;
    double y = 0;
    const std::uint64_t x_bits = bits(random);
    const std::uint64_t y_bits = bits(random);
    std::memcpy(&x, &x_bits, sizeof x);
    std::memcpy(&y, &y_bits, sizeof y);
    if (i % 3 == 0) x = static_cast<double>(i);
    table.points.push_back(point{x, y});
  }
  table.count = static_cast<int>(count);
  return table;
}

std::string written_serially(const func& table) {
  std::ostringstream out;
  EXPECT_TRUE(write_table(out, table));
  return out.str();
}

TEST(ParallelWriter, WritesTheSerialBytes) {
  std::mt19937_64 random(7);
  const thread_pool pools[] = {thread_pool(1), thread_pool(2), thread_pool(7)};
  const runs_since counted(stage_runs::write);
  for (const int count : {0, 1, 2, 17, 1000, 5001}) {
    const func table = random_points(random, static_cast<std::size_t>(count));
    const std::string expected = written_serially(table);
    for (const thread_pool& pool : pools) {
      for (const std::size_t block : {std::size_t{1}, std::size_t{3},
                                      std::size_t{64}, std::size_t{10000}}) {
        SCOPED_TRACE(std::to_string(count) + " points, " +
                     std::to_string(pool.size()) + " threads, block " +
                     std::to_string(block));
        std::ostringstream out;
        EXPECT_TRUE(write_table(out, table, pool, block));
        EXPECT_EQ(out.str(), expected);
      }
    }
  }
  counted.expect(6 * 3 * 4);
}

// Holds the calling thread in its first write for a while: the other
// threads have the time to format the blocks that the free slots allow.
class slow_start_buffer : public std::stringbuf {
 protected:
  std::streamsize xsputn(const char* text, std::streamsize length) override {
    if (first_) {
      first_ = false;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    return std::stringbuf::xsputn(text, length);
  }

 private:
  bool first_ = true;
};

// The blocks are formatted by the pool, not by the writing thread alone:
// the bytes alone would not tell.
TEST(ParallelWriter, FormatsBlocksOffTheCallingThread) {
  std::mt19937_64 random(9);
  const func table = random_points(random, 200 * 64);
  const std::string expected = written_serially(table);
  const thread_pool pool(4);
  slow_start_buffer buffer;
  std::ostream out(&buffer);
  const runs_since on_pool(stage_runs::write);
  ASSERT_TRUE(write_table(out, table, pool, 64));
  EXPECT_EQ(buffer.str(), expected);
  EXPECT_EQ(on_pool.runs(), 1U);
  EXPECT_EQ(on_pool.shared(), 1U);
  // On one thread every block is the calling thread's.
  std::ostringstream alone;
  const runs_since on_one(stage_runs::write);
  ASSERT_TRUE(write_table(alone, table, thread_pool(1), 64));
  EXPECT_EQ(on_one.runs(), 1U);
  EXPECT_EQ(on_one.shared(), 0U);
}

// Takes `room` bytes, then fails every write.
class full_buffer : public std::streambuf {
 public:
  explicit full_buffer(std::size_t room) : room_(room) {}
  std::size_t taken() const { return taken_; }

 protected:
  std::streamsize xsputn(const char*, std::streamsize length) override {
    const auto wanted = static_cast<std::size_t>(length);
    if (taken_ + wanted > room_) return 0;
    taken_ += wanted;
    return length;
  }
  int_type overflow(int_type) override { return traits_type::eof(); }

 private:
  std::size_t room_;
  std::size_t taken_ = 0;
};

TEST(ParallelWriter, StopsAtAFailedWrite) {
  std::mt19937_64 random(8);
  const func table = random_points(random, 20000);
  for (const unsigned threads : {1U, 2U, 7U}) {
    SCOPED_TRACE(threads);
    full_buffer buffer(5000);
    std::ostream out(&buffer);
    EXPECT_FALSE(write_table(out, table, thread_pool(threads), 16));
    EXPECT_LE(buffer.taken(), std::size_t{5000});
  }
}

}  // namespace
