#include "table/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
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

}  // namespace
