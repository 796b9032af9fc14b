/*
 * Compares the text that write_table puts on a string stream with exact strings, then checks that
 * its result turns false when the stream fails. Two stream buffers provide the failures: one
 * accepts a limited number of characters, the other accepts everything and fails at the flush.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <sstream>
#include <streambuf>
#include <string>

#include "table/number_format.h"
#include "table/table_text.h"

namespace {

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double inf_value = std::numeric_limits<double>::infinity();

// ---- write_table

TEST(WriteTable, WritesOneLinePerPoint) {
  func table;
  table.points = {{0, 1}, {1, 3}, {2, 5}};
  table.count = 3;
  std::ostringstream out;
  ASSERT_TRUE(write_table(out, table));
  EXPECT_EQ(out.str(), "0 1\n1 3\n2 5\n");

  // Zero keeps its sign but NaN loses it, and six significant digits make 999999.5 round up to
  // 1e+006.
  table.points = {{-0.0, std::copysign(nan_value, -1.0)},
                  {1234567, 0.00001},
                  {-inf_value, 999999.5}};
  // Without this the stream would still hold the first table's lines.
  out.str("");
  ASSERT_TRUE(write_table(out, table));
  EXPECT_EQ(out.str(), "-0 nan\n1.23457e+006 1e-005\n-inf 1e+006\n");

  out.str("");
  ASSERT_TRUE(write_table(out, func()));
  EXPECT_EQ(out.str(), "");
}

TEST(WriteTable, WritesATableLongerThanItsBuffer) {
  func table(0, 9999, 1);
  std::string expected;
  for (point& p : table.points) {
    p.y = -1.23456789e-308 * (p.x + 1);
    expected += format_number(p.x) + " " + format_number(p.y) + "\n";
  }
  std::ostringstream out;
  ASSERT_TRUE(write_table(out, table));
  EXPECT_EQ(out.str(), expected);
}

// Takes `room` characters, then fails like a full disk.
class full_after : public std::streambuf {
 public:
  explicit full_after(std::size_t room) : room_(room) {}
  std::size_t taken = 0;

 protected:
  std::streamsize xsputn(const char*, std::streamsize count) override {
    const std::size_t wanted = static_cast<std::size_t>(count);
    // taken never exceeds room_, so the unsigned difference cannot wrap. With room 10, a write of
    // 25 takes 10, and the short count makes ostream::write set badbit.
    const std::size_t took = std::min(wanted, room_ - taken);
    taken += took;
    return static_cast<std::streamsize>(took);
  }
  int_type overflow(int_type c) override {
    // An eof argument carries no character to store; 0 differs from eof and so reports success.
    if (traits_type::eq_int_type(c, traits_type::eof())) return 0;
    if (taken == room_) return traits_type::eof();
    ++taken;
    return c;
  }

 private:
  std::size_t room_;
};

// Accepts everything, but its flush fails.
class failing_sync : public std::streambuf {
 protected:
  std::streamsize xsputn(const char*, std::streamsize count) override {
    return count;
  }
  int sync() override { return -1; }
};

TEST(WriteTable, ReportsAFailedWrite) {
  const func table(0, 99999, 1);
  for (std::size_t room :
       {std::size_t{0}, std::size_t{10}, std::size_t{100000}}) {
    SCOPED_TRACE(room);
    full_after buffer(room);
    std::ostream out(&buffer);
    EXPECT_FALSE(write_table(out, table));
  }
  failing_sync buffer;
  std::ostream out(&buffer);
  // The write itself succeeds here, so only the flush's -1, which sets badbit, can make the result
  // false.
  EXPECT_FALSE(write_table(out, func(0, 2, 1)));
}

}  // namespace
