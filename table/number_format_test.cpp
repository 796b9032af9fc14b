#include "table/number_format.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

std::string library_text(double value) {
  char text[max_number_length];
  return std::string(text, format_number_with_to_chars(value, text));
}

double parsed(const std::string& text) {
  return std::strtod(text.c_str(), nullptr);
}

double steps_away(double value, long long steps) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  bits += static_cast<std::uint64_t>(steps);
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Where scaling by a power of ten is most likely to go wrong: exact ties at
// the seventh digit, which go to the even digit, and the values one
// representable step away, which must not.
TEST(FormatNumber, RoundsExactTiesToEvenAndTheirNeighboursAway) {
  struct tie_case {
    double value;
    const char* below;
    const char* tie;
    const char* above;
  };
  const tie_case cases[] = {
      {1234565, "1.23456e+006", "1.23456e+006", "1.23457e+006"},
      {1234575, "1.23457e+006", "1.23458e+006", "1.23458e+006"},
      {123456.5, "123456", "123456", "123457"},
      {999999.5, "999999", "1e+006", "1e+006"},
      {9999995, "9.99999e+006", "1e+007", "1e+007"},
      // 79/128 and 2^-10: binary fractions ending in a 5 at the seventh.
      {0x1.3cp-1, "0.617187", "0.617188", "0.617188"},
      {0x1p-10, "0.000976562", "0.000976562", "0.000976563"},
      // 617187.5 * 10^10: a tie of 5^10 * 2^9 * an odd number.
      {6171875e9, "6.17187e+015", "6.17188e+015", "6.17188e+015"},
  };
  for (const tie_case& c : cases) {
    SCOPED_TRACE(library_text(c.value));
    EXPECT_EQ(format_number(steps_away(c.value, -1)), c.below);
    EXPECT_EQ(format_number(c.value), c.tie);
    EXPECT_EQ(format_number(steps_away(c.value, 1)), c.above);
  }
}

// Every decimal exponent, at the power of ten (where the exponent changes)
// and at 999999.5 * 10^k (where rounding carries into the next exponent),
// a few representable steps either side.
TEST(FormatNumber, AgreesWithTheLibraryAtEveryExponentBoundary) {
  int mismatches = 0;
  for (int k = -330; k <= 308 && mismatches < 10; ++k) {
    const double centres[] = {parsed("1e" + std::to_string(k)),
                              parsed("9999995e" + std::to_string(k - 1))};
    for (double centre : centres) {
      if (centre == 0 || std::isinf(centre)) continue;
      for (long long steps = -4; steps <= 4; ++steps) {
        for (double sign : {1.0, -1.0}) {
          const double value = sign * steps_away(centre, steps);
          const std::string want = library_text(value);
          if (format_number(value) != want) {
            ++mismatches;
            ADD_FAILURE() << std::hexfloat << value << ": "
                          << format_number(value) << " instead of " << want;
          }
        }
      }
    }
  }
}

TEST(FormatNumber, WritesSubnormalsAndTheEndsOfTheRange) {
  struct range_case {
    double value;
    const char* text;
  };
  const range_case cases[] = {
      {std::numeric_limits<double>::denorm_min(), "4.94066e-324"},
      {-std::numeric_limits<double>::denorm_min(), "-4.94066e-324"},
      {0x0.fffffffffffffp-1022, "2.22507e-308"},
      {0x0.0000000000003p-1022, "1.4822e-323"},
      {0x0.8p-1022, "1.11254e-308"},
      {std::numeric_limits<double>::min(), "2.22507e-308"},
      {std::numeric_limits<double>::max(), "1.79769e+308"},
      {9.9999949e-5, "9.99999e-005"},
      {9.999995e-5, "0.0001"},
      {0.00001, "1e-005"},
  };
  for (const range_case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_number(c.value), c.text);
    EXPECT_EQ(library_text(c.value), c.text);
  }
}

// The digits are copied in whole blocks: nothing may land past the room
// that max_number_length promises.
TEST(FormatNumber, WritesNothingPastItsRoom) {
  const double values[] = {-1.23456e-300, -0.000123456, -123456,
                           -1.5,          0.5,          1e100,
                           -0.0,          -1e-5,        std::nan("")};
  for (double value : values) {
    SCOPED_TRACE(library_text(value));
    char text[max_number_length + 8];
    std::memset(text, '#', sizeof text);
    char* end = format_number(value, text);
    EXPECT_EQ(std::string(text, end), library_text(value));
    EXPECT_EQ(std::string(text + max_number_length, 8), std::string(8, '#'));
  }
}

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double inf_value = std::numeric_limits<double>::infinity();

// The number format as a result file shows it: the examples of the file
// format, and the C library on random bit patterns.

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
    const std::string text = format_number(c.value);
    EXPECT_EQ(text, c.text);
    EXPECT_LE(text.size(), static_cast<std::size_t>(max_number_length));
  }
}

// What the C library prints for "%.6g", with the exponent widened to three
// digits and nan unsigned.
std::string reference_text(double value) {
  if (std::isnan(value)) return "nan";
  char text[64];
  const int length = std::snprintf(text, sizeof text, "%.6g", value);
  std::string result(text, static_cast<std::size_t>(length));
  const std::size_t e = result.find('e');
  if (e != std::string::npos && result.size() - (e + 2) < 3) {
    result.insert(e + 2, 3 - (result.size() - (e + 2)), '0');
  }
  return result;
}

TEST(FormatNumber, AgreesWithTheCLibraryOnRandomBitPatterns) {
  std::mt19937_64 random(20240501);
  int mismatches = 0;
  for (int i = 0; i < 300000 && mismatches < 10; ++i) {
    std::uint64_t bits = random();
    // Every other pattern gets an exponent near 1, where fixed notation and
    // the switch to exponent notation happen.
    if (i % 2 == 1) {
      const std::uint64_t exponent = 1023 - 24 + (bits >> 52) % 48;
      bits = (bits & 0x800fffffffffffffu) | (exponent << 52);
    }
    double value;
    std::memcpy(&value, &bits, sizeof value);
    const std::string text = format_number(value);
    const std::string expected = reference_text(value);
    if (text != expected) {
      ++mismatches;
      ADD_FAILURE() << std::hexfloat << value << ": " << text << " instead of "
                    << expected;
    }
  }
}

}  // namespace
