#include "main/diagnostics.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace {

// The length of the well-formed UTF-8 character at text[i]: 1 to 4, or 0
// when the bytes there are not one (a stray continuation byte, a sequence
// cut short, an overlong form, a surrogate or a value above U+10FFFF).
std::size_t utf8_length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) {
    return static_cast<unsigned char>(text[k]);
  };
  const unsigned lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // The range the second byte must lie in rules out overlong forms,
  // surrogates and values above U+10FFFF.
  unsigned low = 0x80;
  unsigned high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (text.size() - i < length) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xbf) return 0;
  }
  return length;
}

// The code point of the well-formed character of `length` bytes at text[i].
char32_t code_point(std::string_view text, std::size_t i, std::size_t length) {
  static constexpr unsigned lead_bits[] = {0, 0x7f, 0x1f, 0x0f, 0x07};
  char32_t point = static_cast<unsigned char>(text[i]) & lead_bits[length];
  for (std::size_t k = 1; k < length; ++k) {
    point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3fU);
  }
  return point;
}

// The invisible format controls, the bidirectional controls that reorder
// what follows them, the line and paragraph separators, the byte-order
// mark and the tag characters: each makes a name show as something else.
bool hides_or_reorders(char32_t point) {
  return (point >= 0x200b && point <= 0x200f) ||
         (point >= 0x2028 && point <= 0x202e) ||
         (point >= 0x2060 && point <= 0x2069) || point == 0xfeff ||
         (point >= 0xe0000 && point <= 0xe007f);
}

}  // namespace

std::string printable(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t length = utf8_length(text, i);
    const auto lead = static_cast<unsigned char>(text[i]);
    // C0 and DEL are one byte; the C1 controls U+0080 to U+009F are C2 80
    // to C2 9F.
    const bool control =
        length == 1 ? lead < 0x20 || lead == 0x7f
        : length == 2
            ? lead == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0
            : hides_or_reorders(code_point(text, i, length));
    if (length == 0 || control) {
      shown += '?';
      i += length == 0 ? 1 : length;
    } else {
      shown.append(text.substr(i, length));
      i += length;
    }
  }
  return shown;
}

std::string diagnostic_line(std::string_view text) {
  std::string line(diagnostic_prefix);
  line += text;
  return printable(line);
}
