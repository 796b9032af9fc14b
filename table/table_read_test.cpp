/*
 * Feeds literal texts to parse_number and read_table and compares what comes back, down to the
 * sign of a zero where the bits matter. The parse_number tests hand over a word directly. The
 * read_table tests wrap the text in a stream, load a func from it, then look at points, bounds,
 * step and the reason string, which carries a warning on success and the cause on failure.
 * ReadTableTest adds a filled table to compare with after a failure, and trickle_buffer stands in
 * for the string stream where the size of the reads matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "table/table_text.h"

namespace {

// Stricter than ==, which takes 0.0 and -0.0 for equal: here they differ, so a lost sign shows.
bool same_bits(double left, double right) {
  return std::memcmp(&left, &right, sizeof left) == 0;
}

// ---- parse_number

TEST(ParseNumber, AcceptsWhatAFormattedReadOfADoubleAccepts) {
  struct parse_case {
    const char* word;
    double value;
  };
  // The value is 1e-401 times 10, or 1e-400, which underflows to zero although the exponent as
  // written is positive. The string must outlive the cases, which keep only a pointer to its
  // characters.
  const std::string many_zeros = "0." + std::string(400, '0') + "1e1";
  const parse_case cases[] = {
      {"3", 3},
      {many_zeros.c_str(), 0},
      {"-2.5", -2.5},
      {"1.5e2", 150},
      {"+1", 1},
      {"+.5", 0.5},
      {"-.5", -0.5},
      {"5.", 5},
      {"1.e5", 100000},
      {"1E5", 100000},
      {"1e+5", 100000},
      {"1e-5", 1e-5},
      {"007", 7},
      {"0.1", 0x1.999999999999ap-4},
      {"-0", -0.0},
      {"-0.0e7", -0.0},
      {"1.7976931348623157e308", DBL_MAX},
      {"-1.7976931348623157e308", -DBL_MAX},
      {"5e-324", 0x0.0000000000001p-1022},
      {"3e-324", 0x0.0000000000001p-1022},
      {"1e-310", 0x0.012688b70e62bp-1022},
      // Underflow gives zero with the sign of the word.
      {"2e-324", 0},
      {"1e-400", 0},
      {"-1e-400", -0.0},
      // Beyond the double range below, with a sign or a capital E.
      {"+1e-400", 0},
      {"1E-400", 0},
      {"+4e-324", 0x0.0000000000001p-1022},
      {"1E-320", 0x0.00000000007e8p-1022},
      {"1e-99999999999999999999", 0},
      {"0e99999999999999999999", 0},
      {"100e-2", 1},
  };
  for (const parse_case& c : cases) {
    SCOPED_TRACE(c.word);
    // No case expects 42, so a call that returns true without storing a value is caught below.
    double value = 42;
    ASSERT_TRUE(parse_number(c.word, &value));
    // On a mismatch hexfloat prints the exact bits, which a short decimal output could round away.
    EXPECT_TRUE(same_bits(value, c.value)) << std::hexfloat << value;
  }
}

TEST(ParseNumber, RejectsEverythingElse) {
  // The words fail at different stages: "12abc" stops short of its end, "inf" does not match the
  // number syntax, and "1e400" has valid syntax but converts to infinity.
  const char* const words[] = {
      "",
      "+",
      "-",
      ".",
      "+.",
      "-.",
      "e5",
      ".e5",
      "1e",
      "1e+",
      "1e-",
      "1.2.3",
      "1e5.5",
      "1e5e5",
      "+-1",
      "-+1",
      "--1",
      "++1",
      " 1",
      "1 ",
      "1,5",
      "1d5",
      "0x10",
      "0x1p3",
      "inf",
      "-inf",
      "+inf",
      "infinity",
      "nan",
      "-nan",
      "NaN",
      "nan(1)",
      "1e400",
      "-1e400",
      "1e99999999999999999999",
      "1.7976931348623159e308",
      "12abc",
      "abc",
  };
  for (const char* word : words) {
    SCOPED_TRACE(word);
    double value = 42;
    EXPECT_FALSE(parse_number(word, &value));
    // A rejected word must leave the caller's variable alone; convert_number stores through the
    // pointer only when it returns ok.
    EXPECT_EQ(value, 42);
  }
}

TEST(ParseNumber, ReadsTheWholeWordAndNothingBeyondIt) {
  double value = 0;
  // A view into a longer text: the characters after it are not looked at.
  const std::string text = "12.5e1junk";
  // The six characters are "12.5e1", so the value is 12.5 * 10 = 125. The view has no terminator
  // at its end, so the length alone must stop the parser.
  ASSERT_TRUE(parse_number(std::string_view(text).substr(0, 6), &value));
  EXPECT_EQ(value, 125);
  // 1 + 2^-53, halfway between 1 and the next double: ties go to 1, and a
  // digit far beyond the seventeenth tips it over.
  const std::string half =
      "1.00000000000000011102230246251565404236316680908203125";
  ASSERT_TRUE(parse_number(half, &value));
  EXPECT_EQ(value, 1);
  // The result is the next double, 1 + 2^-52. A parser that kept a fixed number of digits would
  // drop the final 1, see a tie again and return 1.
  ASSERT_TRUE(parse_number(half + std::string(300, '0') + "1", &value));
  EXPECT_EQ(value, 0x1.0000000000001p+0);
}

// ---- read_table

// A table that a failed load must leave untouched.
class ReadTableTest : public ::testing::Test {
 protected:
  // The writes below need func(0, 2, 1) to come with at least three points. The -0.0 is there so
  // that the bitwise comparison notices even a changed sign.
  ReadTableTest() : previous_(0, 2, 1) {
    previous_.points[0].y = 9;
    previous_.points[1].y = -0.0;
    previous_.points[2].y = 0.5;
  }

  void expect_previous(const func& table) {
    EXPECT_EQ(table.a, previous_.a);
    EXPECT_EQ(table.b, previous_.b);
    EXPECT_EQ(table.h, previous_.h);
    EXPECT_EQ(table.count, previous_.count);
    // The sizes must agree before the loop indexes both vectors. A failed ASSERT leaves only this
    // helper, and the calling test goes on.
    ASSERT_EQ(table.points.size(), previous_.points.size());
    for (std::size_t i = 0; i < table.points.size(); ++i) {
      EXPECT_TRUE(same_bits(table.points[i].x, previous_.points[i].x));
      EXPECT_TRUE(same_bits(table.points[i].y, previous_.points[i].y));
    }
  }

  func previous_;
};

void expect_points(const func& table, const std::vector<point>& expected) {
  // Both count and the vector's size are checked, since func keeps them separately and the loop
  // indexes by the latter.
  ASSERT_EQ(table.count, static_cast<int>(expected.size()));
  ASSERT_EQ(table.points.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_TRUE(same_bits(table.points[i].x, expected[i].x)) << "i = " << i;
    EXPECT_TRUE(same_bits(table.points[i].y, expected[i].y)) << "i = " << i;
  }
}

TEST_F(ReadTableTest, LoadsEveryLayoutTheSame) {
  const char* const layouts[] = {
      "3\n0 1\n1 3\n2 5\n",         "3 0 1 1 3 2 5",
      "3\t0\t1\r\n1 3\r\n2\t5\r\n", "\n\n  3\n0\n1\n\n1\n3\n2\n5",
      "\v\f3 0 1\v1 3\f2 5 ",       "+3 +0 1.0 1e0 3 2.0 5e0\n",
  };
  for (const char* text : layouts) {
    SCOPED_TRACE(text);
    std::istringstream in(text);
    // Starts from a filled table, so leftover points would show if the load added to them instead
    // of replacing them.
    func table = previous_;
    // A load without a warning clears the reason.
    std::string why = "unchanged";
    ASSERT_TRUE(read_table(in, &table, &why));
    // Empty because nothing follows the last pair and the abscissae 0, 1, 2 are whole and one
    // apart; either condition broken would leave a warning here.
    EXPECT_EQ(why, "");
    EXPECT_EQ(table.a, 0);
    EXPECT_EQ(table.b, 2);
    EXPECT_EQ(table.h, 1);
    expect_points(table, {{0, 1}, {1, 3}, {2, 5}});
  }
}

TEST(ReadTable, TakesTheBoundsFromTheAbscissaeAndTheStepFromTheCount) {
  struct bounds_case {
    const char* text;
    double a, b, h;
  };
  // The bounds are the first and last x in file order, not the smallest and largest. In the last
  // case they are 2 and 0, and the step is (0 - 2 + 1) / 3 = -1/3.
  const bounds_case cases[] = {
      {"1 4 7", 4, 4, 1},
      // (4 - 0 + 1) / 3, not the spacing 2.
      {"3 0 0 2 0 4 0", 0, 4, 0x1.aaaaaaaaaaaabp+0},
      {"2 -1.5 0 -0.5 0", -1.5, -0.5, 1},
      {"3 2 0 1 0 0 0", 2, 0, -0x1.5555555555555p-2},
  };
  for (const bounds_case& c : cases) {
    SCOPED_TRACE(c.text);
    std::istringstream in(c.text);
    func table;
    // Some of these grids would give a warning; with a null reason it is dropped and the load
    // still succeeds.
    ASSERT_TRUE(read_table(in, &table, nullptr));
    EXPECT_EQ(table.a, c.a);
    EXPECT_EQ(table.b, c.b);
    EXPECT_EQ(table.h, c.h);
    EXPECT_EQ(table.a, table.points.front().x);
    EXPECT_EQ(table.b, table.points.back().x);
  }
}

TEST(ReadTable, FormsTheStepInExtendedPrecision) {
  // The expected value depends on the sum keeping its last bit, so the test runs only where
  // extended has exactly 64 significand bits.
  if (std::numeric_limits<extended>::digits != 64) {
    GTEST_SKIP() << "needs a 64-bit long double significand";
  }
  // 2^53 + 1 is exact in extended and 3 divides it; in double the sum
  // rounds to 2^53 and the step to 0x1.5555555555555p+51.
  std::istringstream in("3 0 0 1 0 9007199254740992 0");
  func table;
  ASSERT_TRUE(read_table(in, &table, nullptr));
  // 9007199254740993 / 3 is exactly 3002399751580331; the double-only route would end at
  // 3002399751580330.5.
  EXPECT_EQ(table.h, 0x1.5555555555556p+51);
}

// Hands out `piece` bytes per read at most, as a pipe may.
class trickle_buffer : public std::streambuf {
 public:
  trickle_buffer(std::string text, std::size_t piece)
      : text_(std::move(text)), piece_(piece) {}

 protected:
  // This is what sgetn calls. At the end of the text the length is 0, which the reader takes for
  // the end of the input, so a piece of 0 would look like an empty file. next_ never passes the
  // text's size, so the subtraction cannot wrap.
  std::streamsize xsgetn(char* out, std::streamsize wanted) override {
    const std::size_t length = std::min(
        {static_cast<std::size_t>(wanted), piece_, text_.size() - next_});
    text_.copy(out, length, next_);
    next_ += length;
    return static_cast<std::streamsize>(length);
  }
  // No get area is ever set up, so reading by single characters sees an empty input. The buffer
  // suits only readers that go through sgetn, as word_source does.
  int_type underflow() override { return traits_type::eof(); }

 private:
  std::string text_;
  std::size_t piece_;
  std::size_t next_ = 0;
};

TEST(ReadTable, CountsTheNumbersThatFollowTheLastPairAndWarns) {
  const std::string tail = "; a result file has no count line";
  struct tail_case {
    const char* text;
    std::string warning;
  } cases[] = {
      {"2 0 1 1 3", ""},
      {"2 0 1 1 3\n\n\n", ""},
      {"2 0 1 1 3 garbage 5 6", ""},
      {"2 0 1 1 3 5", "1 more number follows the 2 announced points" + tail},
      {"1 0 1 2 3 4.5 x 6",
       "3 more numbers follow the 1 announced point" + tail},
      {"2 0 1 1 3 1e400 inf nan", ""},
      // The README's sum.txt taken as a table file.
      {"2 11\n3 12.5\n4 15\n5 18.5\n6 23\n",
       "5 more numbers follow the 2 announced points" + tail},
  };
  // Counting stops at the first word that does not convert: "garbage" hides the 5 and 6 after it,
  // and 1e400 stops it too, being out of range. In the last case the pairs are (11, 3) and (12.5,
  // 4), which leaves 15, 5, 18.5, 6 and 23. That grid is uneven as well, but the trailing numbers
  // take precedence in the warning.
  for (const tail_case& c : cases) {
    SCOPED_TRACE(c.text);
    std::istringstream in(c.text);
    func table;
    std::string why = "unchanged";
    ASSERT_TRUE(read_table(in, &table, &why));
    EXPECT_EQ(why, c.warning);
  }
}

// What follows the last pair is counted by one rule, whatever the reads
// hand over: word by word to the end of the input, the first word that is
// not a number, or one number past 65536.
TEST(ReadTable, CountsTheTrailingNumbersTheSameWhateverTheReads) {
  const std::string tail = "; a result file has no count line";
  std::string pairs;
  // Abscissae 0, 1, 2 and so on keep the grid warning out, so only the trailing numbers can
  // produce one.
  for (int i = 0; i < 20000; ++i) pairs += std::to_string(i) + " 1\n";
  std::string numbers;
  for (int i = 0; i < 40000; ++i) numbers += " 7";
  // 80000 numbers, enough to pass the bound of 65536. The text begins with a space, so it can
  // follow a pair directly.
  std::string over = numbers + numbers;
  // The last pair ends exactly where 256 KiB do (as the serial reader's
  // chunks once did), three numbers after it.
  std::string lines;
  const int exact_pairs = 26213;
  // Each line takes 10 bytes: seven digits, a space, the 1 and the newline. The lines come to
  // 262130 bytes, and the count line adds 6.
  for (int i = 0; i < exact_pairs; ++i) {
    char line[16];
    std::snprintf(line, sizeof line, "%07d 1\n", i);
    lines += line;
  }
  const std::string head = std::to_string(exact_pairs) + "\n";
  // 262144 - 6 - 262130 leaves 8 bytes of padding. They are zeros in front of the count, which
  // parse_count reads as 0000000026213, the same number.
  const std::string on_the_chunk_end =
      std::string((std::size_t{1} << 18) - head.size() - lines.size(), '0') +
      head + lines + "5 6 7\n";
  ASSERT_EQ(on_the_chunk_end.find("5 6 7"), std::size_t{1} << 18);
  // 1048577 zeros, one more than a word may have. Dropping one gives the longest word allowed,
  // whose value is a plain 0.
  const std::string long_word((std::size_t{1} << 20) + 1, '0');
  struct rule_case {
    const char* name;
    std::string text;
    std::string warning;
  } cases[] = {
      {"100000 leading spaces",
       std::string(100000, ' ') + "20000\n" + pairs + numbers,
       "40000 more numbers follow the 20000 announced points" + tail},
      {"40000 numbers", "20000\n" + pairs + numbers,
       "40000 more numbers follow the 20000 announced points" + tail},
      {"the last pair on a chunk's end", on_the_chunk_end,
       "3 more numbers follow the 26213 announced points" + tail},
      {"past the bound", "1 0 1" + over,
       "over 65536 more numbers follow the 1 announced point" + tail},
      {"far after the pairs", "1 0 1" + std::string(1 << 19, ' ') + "5 6",
       "2 more numbers follow the 1 announced point" + tail},
      {"a word too long to be a number", "1 0 1 5 " + long_word + " 6",
       "1 more number follows the 1 announced point" + tail},
      {"a number as long as a word may be",
       "1 0 1 5 " + long_word.substr(1) + " 6",
       "3 more numbers follow the 1 announced point" + tail},
  };
  // The first piece size exceeds the texts, so the reader gets whatever it asks for. 4093 is no
  // multiple of the 10-byte lines, so its reads end at shifting places within them.
  for (const rule_case& c : cases) {
    for (const std::size_t piece :
         {std::size_t{1} << 30, std::size_t{65536}, std::size_t{4093}}) {
      SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(piece));
      // Built anew for each run, because a load consumes it, and declared before the stream, which
      // only points to it.
      trickle_buffer buffer(c.text, piece);
      std::istream in(&buffer);
      func table;
      std::string why;
      ASSERT_TRUE(read_table(in, &table, &why));
      EXPECT_EQ(why, c.warning);
    }
  }
}

TEST(ReadTable, WarnsWhenTheAbscissaeAreNotWholeNumbersOneApart) {
  const std::string warning =
      "the sum and the product expect whole-number abscissae one apart";
  struct grid_case {
    const char* text;
    bool warns;
  } cases[] = {
      {"1 4 7", false},
      {"3 -1 0 0 0 1 0", false},
      {"1 1e10 1", false},
      {"3 0 0 0.5 0 1 0", true},
      {"2 0.5 0 1.5 0", true},
      {"2 3 1 10 1", true},
      {"2 2 1 1 1", true},
      {"2 5 1 5 1", true},
      // Doubles this large are 2 apart: one more is no double.
      {"2 9007199254740992 0 9007199254740994 0", true},
      {"2 9007199254740991 0 9007199254740992 0", false},
      // One apart, but neither whole.
      {"2 -0.5 0 0.5 0", true},
      {"3 0 0 1 0 2.5 0", true},
  };
  // No text has numbers after its last pair, as that warning would hide this one. A single point
  // has no neighbour and need only be whole. The difference must be exactly +1, so the descending
  // 2, 1 and the repeated 5, 5 both warn.
  for (const grid_case& c : cases) {
    SCOPED_TRACE(c.text);
    std::istringstream in(c.text);
    func table;
    std::string why;
    ASSERT_TRUE(read_table(in, &table, &why));
    EXPECT_EQ(why, c.warns ? warning : "");
  }
}

TEST(ReadTable, SkipsAByteOrderMarkAtTheStart) {
  const std::string mark = "\xEF\xBB\xBF";
  // Pieces of 1 and 2 split the three-byte mark, 3 delivers it with nothing behind it so that the
  // text needs another read, and the last size brings everything at once.
  for (std::size_t piece :
       {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{1} << 20}) {
    for (const char* after : {"2 0 1 1 3", " 2\n0 1 1 3"}) {
      SCOPED_TRACE(std::to_string(piece) + ": " + after);
      trickle_buffer buffer(mark + after, piece);
      std::istream in(&buffer);
      func table;
      std::string why = "unchanged";
      ASSERT_TRUE(read_table(in, &table, &why));
      EXPECT_EQ(why, "");
      expect_points(table, {{0, 1}, {1, 3}});
    }
  }
  // Only at the start, and only the whole mark.
  const std::string elsewhere[] = {"2 " + mark + "0 1 1 3",
                                   "\xEF\xBB"
                                   "2 0 1 1 3",
                                   " " + mark + "2 0 1 1 3",
                                   mark + mark + "1 0 1"};
  // The stray bytes become part of a word, the count or the first abscissa, and make it invalid.
  // With two marks the first is skipped and the second spoils the count. The literal after the
  // partial mark is split because a hex escape would otherwise swallow the digit 2.
  for (const std::string& text : elsewhere) {
    SCOPED_TRACE(text);
    std::istringstream in(text);
    func table;
    EXPECT_FALSE(read_table(in, &table, nullptr));
  }
}

TEST_F(ReadTableTest, FailsWithAReasonAndKeepsThePreviousTable) {
  struct failure_case {
    std::string text;
    std::string why;
  };
  // Points found are whole pairs, so "3 0 1 1 3 2" reports 2. The count of 2000000000 must fail on
  // the missing pairs, not on memory: point_blocks reserves at most 65536 points at first. The
  // sixty nines check that the digits neither overflow the count nor fill the message, which
  // quotes 40 characters.
  const failure_case cases[] = {
      {"", "no point count"},
      {" \n\t\r\n", "no point count"},
      {"0", "point count 0 is below 1"},
      {"0 1 2", "point count 0 is below 1"},
      {"-0", "point count -0 is below 1"},
      {"-1 0 1", "point count -1 is below 1"},
      {"-99999999999", "point count -99999999999 is below 1"},
      {"x", "point count \"x\" is not a whole number"},
      {"+", "point count \"+\" is not a whole number"},
      {"1.5 0 1 1 1", "point count \"1.5\" is not a whole number"},
      {"3.0 0 1 1 3 2 5", "point count \"3.0\" is not a whole number"},
      {"1e1", "point count \"1e1\" is not a whole number"},
      {"2147483648", "point count 2147483648 is above 2147483647"},
      {"99999999999 0 1", "point count 99999999999 is above 2147483647"},
      {std::string(60, '9'),
       "point count " + std::string(40, '9') + "... is above 2147483647"},
      {"1", "1 point announced, 0 found"},
      {"1 4", "1 point announced, 0 found"},
      {"3 0 1 1 3", "3 points announced, 2 found"},
      {"3 0 1 1 3 2", "3 points announced, 2 found"},
      {"2000000000 0 1", "2000000000 points announced, 1 found"},
      {"3 0 1 abc 3 2 5", "\"abc\" is not a number"},
      {"3 0 1 1 3 2 five", "\"five\" is not a number"},
      {"2 0 1 1 inf", "\"inf\" is not a number"},
      {"2 0 1 1 nan", "\"nan\" is not a number"},
      {"2 0 1 1 0x10", "\"0x10\" is not a number"},
      {"2 0 1 1 1e400", "\"1e400\" is out of the double range"},
      {"2 0 1 -1e400 1", "\"-1e400\" is out of the double range"},
      {"2 0 1 1 +1e400", "\"+1e400\" is out of the double range"},
      {"2 0 1 1 1E+400", "\"1E+400\" is out of the double range"},
      {"1 0 " + std::string(100, 'x'),
       "\"" + std::string(40, 'x') + "...\" is not a number"},
      {"1 0 " + std::string(3 << 20, '1'),
       "word longer than 1048576 characters"},
  };
  for (const failure_case& c : cases) {
    // Cut short, because the longest text is 3 MiB and would flood the output of a failure.
    SCOPED_TRACE(c.text.substr(0, 60));
    std::istringstream in(c.text);
    func table = previous_;
    std::string why;
    EXPECT_FALSE(read_table(in, &table, &why));
    EXPECT_EQ(why, c.why);
    // Holds because read_table gathers its points apart and assigns to *table only after the last
    // pair has been read.
    expect_previous(table);
  }
}

TEST_F(ReadTableTest, FailsWithoutAPlaceForTheReason) {
  // The input breaks off after one of three points, so the failure comes in the middle of the
  // pairs, where a reason would be written.
  std::istringstream in("3 0 1");
  func table = previous_;
  EXPECT_FALSE(read_table(in, &table, nullptr));
  expect_previous(table);
}

TEST(ReadTable, ReadsWordsAcrossChunkBoundaries) {
  // The straddling word starts just before each power of two that a chunk
  // size is likely to be, and ends after it.
  for (std::size_t boundary = 1 << 12; boundary <= 1 << 20; boundary <<= 2) {
    // "1.25e+1" has seven characters, so starting it 1 to 6 before the boundary tries each split
    // inside the word.
    for (std::size_t before = 1; before <= 6; ++before) {
      SCOPED_TRACE(std::to_string(boundary) + " - " + std::to_string(before));
      std::string text = "2\n0 1\n";
      // Pads with spaces to the wanted start. For boundary 4096 and before 3 the text grows from 6
      // to 4093 bytes, so "1.2" ends the chunk and "5e+1" opens the next.
      text.append(boundary - before - text.size(), ' ');
      text += "1.25e+1 3\n";
      std::istringstream in(text);
      func table;
      ASSERT_TRUE(read_table(in, &table, nullptr));
      expect_points(table, {{0, 1}, {12.5, 3}});
    }
  }
  // One word over several chunks.
  std::string text = "1 1" + std::string(700000, '0') + "e-700000 2";
  // The abscissa is 10^700000 * 10^-700000 = 1. Its word has 700009 characters, below the limit of
  // 1048576, so it must be gathered and converted, not refused as too long.
  std::istringstream in(text);
  func table;
  ASSERT_TRUE(read_table(in, &table, nullptr));
  expect_points(table, {{1, 2}});
}

}  // namespace
