// The number writer against the C library: for every double, format_number
// gives what "%.6g" prints once its exponent is widened to three digits and
// a NaN has lost its sign. Each 8 bytes of input give two doubles: their bit
// pattern as it is, and a decimal value near a rounding boundary (digits,
// a power of ten and a few units in the last place), where ties and carries
// into a new digit live.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "fuzz/fuzz_check.h"
#include "table/number_format.h"

namespace {

std::string expected_text(double value) {
  if (std::isnan(value)) return "nan";
  char text[64];
  std::snprintf(text, sizeof text, "%.6g", value);
  std::string printed(text);
  const std::size_t e = printed.find('e');
  if (e == std::string::npos) return printed;
  // The sign, then the digits padded to three.
  std::string digits = printed.substr(e + 2);
  while (digits.size() < 3) digits.insert(0, "0");
  return printed.substr(0, e + 2) + digits;
}

void check(double value) {
  const std::string expected = expected_text(value);
  const std::string text = format_number(value);
  if (text != expected) {
    std::fprintf(stderr, "format_number(%a) gives \"%s\", expected \"%s\"\n",
                 value, text.c_str(), expected.c_str());
    fuzz_require(false, "format_number equals the C library's %.6g");
  }
  // The buffer form writes the same text and stays within the room of
  // max_number_length characters (it may use all of it as scratch).
  char buffer[max_number_length + 8];
  std::memset(buffer, '#', sizeof buffer);
  const char* end = format_number(value, buffer);
  const std::size_t length = static_cast<std::size_t>(end - buffer);
  constexpr std::size_t room = max_number_length;
  fuzz_require(length <= room, "the text fits in max_number_length");
  fuzz_require(std::string(buffer, length) == text,
               "both forms write the same text");
  for (std::size_t i = room; i < sizeof buffer; ++i) {
    fuzz_require(buffer[i] == '#', "nothing is written past the room");
  }
}

// A decimal value with up to eight digits and an exponent of -330..330,
// moved by -3..3 units in the last place.
double near_decimal(std::uint64_t bits) {
  const std::uint64_t digits = bits % 100000000;
  const int exponent = static_cast<int>((bits >> 27) % 661) - 330;
  const int ulps = static_cast<int>((bits >> 37) % 7) - 3;
  const bool negative = ((bits >> 40) & 1) != 0;
  char text[48];
  std::snprintf(text, sizeof text, "%s%llue%d", negative ? "-" : "",
                static_cast<unsigned long long>(digits), exponent);
  double value = std::strtod(text, nullptr);
  constexpr double infinity = std::numeric_limits<double>::infinity();
  for (int i = 0; i < ulps; ++i) value = std::nextafter(value, infinity);
  for (int i = 0; i > ulps; --i) value = std::nextafter(value, -infinity);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    std::uint64_t bits;
    std::memcpy(&bits, data + i, 8);
    double value;
    std::memcpy(&value, &bits, 8);
    check(value);
    check(near_decimal(bits));
  }
  return 0;
}
