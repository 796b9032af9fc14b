/*
 * Checks number and table text one layer at a time: doubles to text and back, whole tables read
 * and written, and single words taken from a stream. Most checks pair a literal input with its
 * exact result, down to the wording of warnings and failure reasons. Streams live in memory, and
 * small stream buffers stand in for slow or failing devices. Doubles are often compared by their
 * bits, so that a lost sign of zero shows. Outputs usually start with a stale value, which tells a
 * result that was set from one left alone. The tests depend on no order among themselves.
 */
#include "table/table_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace {

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double inf_value = std::numeric_limits<double>::infinity();

// Stricter than ==: 0.0 and -0.0 differ here, and a NaN matches a NaN with the same bits. The
// tests need the first to see that the sign of "-0" survives.
bool same_bits(double left, double right) {
  return std::memcmp(&left, &right, sizeof left) == 0;
}

// Reads straight from the stream's buffer, so it works even when the stream has already set its
// end-of-file flag; the result is then empty.
std::string rest_of(std::istream& in) {
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---- format_number

TEST(FormatNumber, WritesSixSignificantDigits) {
  struct format_case {
    double value;
    const char* text;
  };
  const format_case cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {1, "1"},
      {-1.5, "-1.5"},
      {0.1, "0.1"},
      {0.5, "0.5"},
      {1234567, "1.23457e+006"},
      {-1234567, "-1.23457e+006"},
      {0.00001, "1e-005"},
      {2.5e-5, "2.5e-005"},
      {100000, "100000"},
      {123456, "123456"},
      {0.0001, "0.0001"},
      {0.000123456789, "0.000123457"},
      // Rounding up to 0.0001 brings the exponent into the fixed range.
      {0.000099999951, "0.0001"},
      {0.00009999994, "9.99999e-005"},
      // Rounding up to one million takes it out of the fixed range.
      {999999.5, "1e+006"},
      {999999.4, "999999"},
      // Exact halves go to the even digit.
      {123456.5, "123456"},
      {123457.5, "123458"},
      {0.125, "0.125"},
      {1e15, "1e+015"},
      {1e100, "1e+100"},
      {1e-300, "1e-300"},
      {-1.23456789e-308, "-1.23457e-308"},
      {DBL_MIN, "2.22507e-308"},
      {DBL_MAX, "1.79769e+308"},
      {-DBL_MAX, "-1.79769e+308"},
      {std::numeric_limits<double>::denorm_min(), "4.94066e-324"},
      {5e-324, "4.94066e-324"},
      {inf_value, "inf"},
      {-inf_value, "-inf"},
      {nan_value, "nan"},
      {std::copysign(nan_value, -1.0), "nan"},
  };
  for (const format_case& c : cases) {
    SCOPED_TRACE(c.text);
    // The returned text must also fit max_number_length, so widening the format means checking
    // that constant too.
    const std::string text = format_number(c.value);
    EXPECT_EQ(text, c.text);
    EXPECT_LE(text.size(), static_cast<std::size_t>(max_number_length));
  }
}

// What the C library prints for "%.6g", with the exponent widened to three
// digits and nan unsigned.
std::string reference_text(double value) {
  // Handled before printing because a C library may print a NaN with its sign or in another form.
  if (std::isnan(value)) return "nan";
  char text[64];
  const int length = std::snprintf(text, sizeof text, "%.6g", value);
  std::string result(text, static_cast<std::size_t>(length));
  const std::size_t e = result.find('e');
  // e + 2 is the first exponent digit, after the 'e' and its sign. In "1e-05" e is 1 and the size
  // 5, so two digits are there and one zero goes in at index 3, giving "1e-005". Texts with three
  // exponent digits, or with no 'e' such as "inf", stay as they are.
  if (e != std::string::npos && result.size() - (e + 2) < 3) {
    result.insert(e + 2, 3 - (result.size() - (e + 2)), '0');
  }
  return result;
}

TEST(FormatNumber, AgreesWithTheCLibraryOnRandomBitPatterns) {
  // A fixed seed gives the same patterns on every run, so a reported mismatch can be reproduced.
  std::mt19937_64 random(20240501);
  int mismatches = 0;
  // Stops after ten mismatches, so that one systematic error does not flood the log with up to
  // 300000 failures.
  for (int i = 0; i < 300000 && mismatches < 10; ++i) {
    std::uint64_t bits = random();
    // Every other pattern gets an exponent near 1, where fixed notation and
    // the switch to exponent notation happen.
    if (i % 2 == 1) {
      // The remainder is 0 to 47, so the biased exponent runs from 999 to 1046 and the magnitude
      // from 2^-24 (about 6e-8) to just under 2^24 (about 1.7e7). Both switches of notation, at
      // 0.0001 and at one million, lie inside that range.
      const std::uint64_t exponent = 1023 - 24 + (bits >> 52) % 48;
      // The mask keeps the sign bit and the 52 fraction bits; only the 11 exponent bits are
      // replaced.
      bits = (bits & 0x800fffffffffffffu) | (exponent << 52);
    }
    double value;
    std::memcpy(&value, &bits, sizeof value);
    const std::string text = format_number(value);
    const std::string expected = reference_text(value);
    if (text != expected) {
      ++mismatches;
      // Hexadecimal floating point names the failing double exactly, where a rounded decimal could
      // name a neighbour.
      ADD_FAILURE() << std::hexfloat << value << ": " << text << " instead of "
                    << expected;
    }
  }
}

// ---- parse_number

TEST(ParseNumber, AcceptsWhatAFormattedReadOfADoubleAccepts) {
  struct parse_case {
    const char* word;
    double value;
  };
  // Works out to 1e-401 times 10, or 1e-400, which underflows to zero: the exponent has to be
  // weighed together with the zeros after the point. The string must outlive the cases, which hold
  // a pointer into it.
  const std::string many_zeros = "0." + std::string(400, '0') + "1e1";
  // The smallest subnormal is about 4.94e-324 and half of it about 2.47e-324. So 3e-324 rounds up
  // to the subnormal while 2e-324 rounds down to zero. A zero mantissa gives zero however large
  // its exponent.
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
    // No case expects 42, so a parse that reports success without storing a value is caught.
    double value = 42;
    ASSERT_TRUE(parse_number(c.word, &value));
    EXPECT_TRUE(same_bits(value, c.value)) << std::hexfloat << value;
  }
}

TEST(ParseNumber, RejectsEverythingElse) {
  // Three kinds of refusal: incomplete or malformed numbers, forms that other parsers take (hex,
  // inf, nan), and values that round beyond the largest double. Whitespace on either side is
  // refused too, since the word is expected to be cut out already.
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
    // A refused word must leave the caller's value untouched.
    EXPECT_EQ(value, 42);
  }
}

TEST(ParseNumber, ReadsTheWholeWordAndNothingBeyondIt) {
  double value = 0;
  // A view into a longer text: the characters after it are not looked at.
  const std::string text = "12.5e1junk";
  // The first six characters are "12.5e1", which is 125. A parser that relied on a terminating
  // null would run on into "junk".
  ASSERT_TRUE(parse_number(std::string_view(text).substr(0, 6), &value));
  EXPECT_EQ(value, 125);
  // 1 + 2^-53, halfway between 1 and the next double: ties go to 1, and a
  // digit far beyond the seventeenth tips it over.
  const std::string half =
      "1.00000000000000011102230246251565404236316680908203125";
  ASSERT_TRUE(parse_number(half, &value));
  EXPECT_EQ(value, 1);
  // The extra 1 stands more than 300 digits further on, so a parser that drops digits after some
  // fixed number would still see a tie and return 1.
  ASSERT_TRUE(parse_number(half + std::string(300, '0') + "1", &value));
  EXPECT_EQ(value, 0x1.0000000000001p+0);
}

// ---- read_table

// A table that a failed load must leave untouched.
class ReadTableTest : public ::testing::Test {
 protected:
  // The ordinates are changed to values unlike those of the inputs, and one is -0.0, so that a
  // partial overwrite or a lost sign shows.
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
    // The size is asserted, not just expected, because the loop below indexes both vectors. A
    // failed assertion leaves only this helper; the calling test goes on.
    ASSERT_EQ(table.points.size(), previous_.points.size());
    for (std::size_t i = 0; i < table.points.size(); ++i) {
      EXPECT_TRUE(same_bits(table.points[i].x, previous_.points[i].x));
      EXPECT_TRUE(same_bits(table.points[i].y, previous_.points[i].y));
    }
  }

  func previous_;
};

// The count and the vector's size are stored separately, so both are checked; a reader that sets
// only one of them fails here.
void expect_points(const func& table, const std::vector<point>& expected) {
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
    // Starts from a filled table, so points left over from before the load would make the
    // comparison fail.
    func table = previous_;
    // A load without a warning clears the reason.
    std::string why = "unchanged";
    ASSERT_TRUE(read_table(in, &table, &why));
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
  // The step is (b - a + 1) / count with a and b in file order, not sorted. For abscissae 2, 1, 0
  // that is (0 - 2 + 1) / 3, a negative third; for the single point at 4 it is (4 - 4 + 1) / 1 =
  // 1.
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
    ASSERT_TRUE(read_table(in, &table, nullptr));
    EXPECT_EQ(table.a, c.a);
    EXPECT_EQ(table.b, c.b);
    EXPECT_EQ(table.h, c.h);
    EXPECT_EQ(table.a, table.points.front().x);
    EXPECT_EQ(table.b, table.points.back().x);
  }
}

TEST(ReadTable, FormsTheStepInExtendedPrecision) {
  if (std::numeric_limits<extended>::digits != 64) {
    GTEST_SKIP() << "needs a 64-bit long double significand";
  }
  // 2^53 + 1 is exact in extended and 3 divides it; in double the sum
  // rounds to 2^53 and the step to 0x1.5555555555555p+51.
  std::istringstream in("3 0 0 1 0 9007199254740992 0");
  func table;
  ASSERT_TRUE(read_table(in, &table, nullptr));
  // The two ways differ in the last bit only: 3002399751580331 in extended against
  // 3002399751580330.5 in double. An exact comparison is therefore needed.
  EXPECT_EQ(table.h, 0x1.5555555555556p+51);
}

// Hands out `piece` bytes per read at most, as a pipe may.
class trickle_buffer : public std::streambuf {
 public:
  trickle_buffer(std::string text, std::size_t piece)
      : text_(std::move(text)), piece_(piece) {}

 protected:
  // A short count does not mean the end here: with pieces of 1 the reader gets one byte however
  // many it wants, and must ask again. Only a count of 0 marks the end.
  std::streamsize xsgetn(char* out, std::streamsize wanted) override {
    const std::size_t length = std::min(
        {static_cast<std::size_t>(wanted), piece_, text_.size() - next_});
    text_.copy(out, length, next_);
    next_ += length;
    return static_cast<std::streamsize>(length);
  }
  // Reports the end to anything that reads character by character, so the text can be had through
  // block reads alone.
  int_type underflow() override { return traits_type::eof(); }

 private:
  std::string text_;
  std::size_t piece_;
  std::size_t next_ = 0;
};

TEST(ReadTable, CountsTheNumbersThatFollowTheLastPairAndWarns) {
  const std::string tail = "; a result file has no count line";
  // Counting stops at the first word that is not an accepted number: in "1 0 1 2 3 4.5 x 6" the
  // pair is 0 1, then 2, 3 and 4.5 count, and the 6 behind x does not. The last case takes 11 3
  // and 12.5 4 as its two pairs and has five numbers left. Its abscissae are not one apart either,
  // yet the warning names only the extra numbers.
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
  for (const tail_case& c : cases) {
    SCOPED_TRACE(c.text);
    std::istringstream in(c.text);
    func table;
    std::string why = "unchanged";
    ASSERT_TRUE(read_table(in, &table, &why));
    EXPECT_EQ(why, c.warning);
  }
  // Counting stops at a bound, and never waits for bytes not yet read.
  std::string many = "1 0 1";
  // 70000 numbers are more than the bound, so the message says "over 65536" instead of giving the
  // true count.
  for (int i = 0; i < 70000; ++i) many += " 1";
  std::istringstream in(many);
  func table;
  std::string why;
  ASSERT_TRUE(read_table(in, &table, &why));
  EXPECT_EQ(why, "over 65536 more numbers follow the 1 announced point" + tail);
  std::string beyond = "1 0 1" + std::string(1 << 18, ' ') + "5 6";
  std::istringstream far(beyond);
  ASSERT_TRUE(read_table(far, &table, &why));
  EXPECT_EQ(why, "");
}

TEST(ReadTable, WarnsWhenTheAbscissaeAreNotWholeNumbersOneApart) {
  const std::string warning =
      "the sum and the product expect whole-number abscissae one apart";
  // Both halves of the rule are tried alone: 0.5 and 1.5 are one apart but not whole, 3 and 10 are
  // whole but not one apart. Falling and repeated abscissae warn as well, and a single whole
  // abscissa has no step to break.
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
  };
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
  // Pieces of 1 and 2 bytes split the three-byte mark between reads, 3 ends a read just behind it,
  // and the last size delivers the whole text at once.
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
  // A mark that is not skipped becomes part of the word it touches, which then is no number. With
  // two marks the first is skipped and the second spoils the count.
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
  // Texts quoted in a reason are cut to 40 characters and "...". A pair counts as found only when
  // complete, so "1 4" has found 0. The count of 2000000000 must fail for want of points; room for
  // that many pairs of doubles would take 32 GB, so it cannot be set aside on the count's word
  // alone.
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
    // One of the texts is 3 MiB long; the trace shows just its start.
    SCOPED_TRACE(c.text.substr(0, 60));
    std::istringstream in(c.text);
    func table = previous_;
    std::string why;
    EXPECT_FALSE(read_table(in, &table, &why));
    EXPECT_EQ(why, c.why);
    expect_previous(table);
  }
}

TEST_F(ReadTableTest, FailsWithoutAPlaceForTheReason) {
  std::istringstream in("3 0 1");
  func table = previous_;
  EXPECT_FALSE(read_table(in, &table, nullptr));
  expect_previous(table);
}

TEST(ReadTable, ReadsWordsAcrossChunkBoundaries) {
  // The straddling word starts just before each power of two that a chunk
  // size is likely to be, and ends after it.
  for (std::size_t boundary = 1 << 12; boundary <= 1 << 20; boundary <<= 2) {
    for (std::size_t before = 1; before <= 6; ++before) {
      SCOPED_TRACE(std::to_string(boundary) + " - " + std::to_string(before));
      std::string text = "2\n0 1\n";
      // Pads with spaces so that the next word starts exactly `before` bytes ahead of the
      // boundary. "1.25e+1" has seven characters, so 1 to 6 bytes before cut it at each possible
      // place.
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
  std::istringstream in(text);
  func table;
  ASSERT_TRUE(read_table(in, &table, nullptr));
  expect_points(table, {{1, 2}});
}

// ---- write_table

TEST(WriteTable, WritesOneLinePerPoint) {
  func table;
  table.points = {{0, 1}, {1, 3}, {2, 5}};
  table.count = 3;
  std::ostringstream out;
  ASSERT_TRUE(write_table(out, table));
  EXPECT_EQ(out.str(), "0 1\n1 3\n2 5\n");

  // Writing takes values that reading refuses: the "nan" and "-inf" in this output would each fail
  // a later read_table.
  table.points = {{-0.0, std::copysign(nan_value, -1.0)},
                  {1234567, 0.00001},
                  {-inf_value, 999999.5}};
  out.str("");
  ASSERT_TRUE(write_table(out, table));
  EXPECT_EQ(out.str(), "-0 nan\n1.23457e+006 1e-005\n-inf 1e+006\n");

  out.str("");
  ASSERT_TRUE(write_table(out, func()));
  EXPECT_EQ(out.str(), "");
}

TEST(WriteTable, WritesATableLongerThanItsBuffer) {
  // Lines run up to 19 characters: four for x, 13 for an ordinate such as "-1.23457e-308", a space
  // and the newline.
  func table(0, 9999, 1);
  std::string expected;
  for (point& p : table.points) {
    p.y = -1.23456789e-308 * (p.x + 1);
    // Built with format_number itself, so this checks how lines are joined and flushed, not how
    // digits are chosen.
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
    // taken never exceeds room_, so the subtraction cannot wrap. What still fits is accepted and
    // the short count returned, which makes the stream's write fail.
    const std::size_t took = std::min(wanted, room_ - taken);
    taken += took;
    return static_cast<std::streamsize>(took);
  }
  int_type overflow(int_type c) override {
    // An end-of-file argument means there is no character to store; 0 reports success without
    // using up room.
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
  // Writes succeed, so the error comes to light only when the stream is flushed. A writer that
  // returned the stream's state without flushing would report success.
  int sync() override { return -1; }
};

TEST(WriteTable, ReportsAFailedWrite) {
  const func table(0, 99999, 1);
  // The failure comes at the first byte, within the first line or two, and after much has been
  // accepted. Even the largest room is smaller than the text of the table.
  for (std::size_t room :
       {std::size_t{0}, std::size_t{10}, std::size_t{100000}}) {
    SCOPED_TRACE(room);
    full_after buffer(room);
    std::ostream out(&buffer);
    EXPECT_FALSE(write_table(out, table));
  }
  failing_sync buffer;
  std::ostream out(&buffer);
  EXPECT_FALSE(write_table(out, func(0, 2, 1)));
}

// ---- read_word

TEST(ReadWord, ReadsOneWordAndLeavesTheRest) {
  struct word_case {
    const char* name;
    const char* text;
    std::size_t limit;
    const char* word;
    bool cut;
    const char* rest;
  };
  // A word over the limit is still consumed whole: with limit 3, "abcdef ghi" stores "abc", drops
  // "def" and leaves " ghi", so the next call does not take the tail for a new word. With limit 0
  // the stored word is empty but the call succeeds, so an empty word alone does not mean the end.
  const word_case cases[] = {
      {"plain", "a.txt b.txt", 99, "a.txt", false, " b.txt"},
      {"leading whitespace", " \t\r\n\v\fa.txt\nnext", 99, "a.txt", false,
       "\nnext"},
      {"word at the end", "  a.txt", 99, "a.txt", false, ""},
      {"word of exactly the limit", "abc def", 3, "abc", false, " def"},
      {"word over the limit", "abcdef ghi", 3, "abc", true, " ghi"},
      {"cut at the end", "abcdef", 3, "abc", true, ""},
      {"zero limit", "abc d", 0, "", true, " d"},
      {"punctuation is part of the word", "1a.txt;rm\t2", 99, "1a.txt;rm",
       false, "\t2"},
  };
  for (const word_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(c.text);
    std::string word = "old";
    // Starts as the opposite of the expected flag, so a call that never sets it fails.
    bool cut = !c.cut;
    ASSERT_TRUE(read_word(in, c.limit, &word, &cut));
    EXPECT_EQ(word, c.word);
    EXPECT_EQ(cut, c.cut);
    // The end-of-file flag is set just when the word ran to the end of the input; otherwise the
    // whitespace behind the word stays unread.
    EXPECT_EQ(in.eof(), c.rest[0] == '\0');
    EXPECT_EQ(rest_of(in), c.rest);
  }
}

TEST(ReadWord, FailsAtTheEndOfInput) {
  for (const char* text : {"", " \n\t "}) {
    // Printed with escapes, since the texts are empty or whitespace and would be invisible in the
    // trace.
    SCOPED_TRACE(testing::PrintToString(text));
    std::istringstream in(text);
    std::string word = "old";
    bool cut = true;
    EXPECT_FALSE(read_word(in, 99, &word, &cut));
    EXPECT_TRUE(in.eof());
    // Unlike a failed parse_number, a failed read_word does change its outputs: the old word is
    // emptied and the flag cleared.
    EXPECT_EQ(word, "");
    EXPECT_FALSE(cut);
  }
  std::istringstream in("one two");
  std::string word;
  bool cut = false;
  ASSERT_TRUE(read_word(in, 99, &word, &cut));
  EXPECT_EQ(word, "one");
  // The first call left the space behind "one"; this one skips it as leading whitespace. The third
  // call finds nothing and fails.
  ASSERT_TRUE(read_word(in, 99, &word, &cut));
  EXPECT_EQ(word, "two");
  EXPECT_FALSE(read_word(in, 99, &word, &cut));
}

}  // namespace
