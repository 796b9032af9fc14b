/*
 * Checks which bytes printable lets through to a terminal and how diagnostic_line builds on it.
 * One table gives byte strings with the text expected for each; another gives code points, which
 * the test encodes as UTF-8 itself, around the ends of the hidden ranges.
 */
#include "main/diagnostics.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Printable, ShowsUtf8AsItIsAndControlsAndBadBytesAsQuestionMarks) {
  struct {
    const char* name;
    // A std::string with an explicit length can hold the NUL of the C0 case, where a plain literal
    // would end.
    std::string text;
    std::string shown;
  } cases[] = {
      {"ASCII", "a.txt", "a.txt"},
      {"Cyrillic", "\xd0\xb4\xd0\xb0\xd0\xbd\xd0\xbd\xd1\x8b\xd0\xb5.txt",
       "\xd0\xb4\xd0\xb0\xd0\xbd\xd0\xbd\xd1\x8b\xd0\xb5.txt"},
      {"three and four bytes, the last of each range",
       "\xe2\x82\xac\xef\xbf\xbd\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf",
       "\xe2\x82\xac\xef\xbf\xbd\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf"},
      {"C0 controls and DEL", std::string("a\0b\x1b[2J\t\x7f", 9), "a?b?[2J??"},
      {"C1 controls in UTF-8, and the first character past them",
       "\xc2\x80\xc2\x9b"
       "2J\xc2\x9f\xc2\xa0",
       "??2J?\xc2\xa0"},
      {"C1 bytes alone",
       "\x9b"
       "2J\x85",
       "?2J?"},
      {"a stray continuation byte and a cut sequence",
       "\xbf"
       "a\xd0",
       "?a?"},
      {"a sequence cut by an ASCII byte", "\xe2\x82x", "??x"},
      {"overlong forms", "\xc0\xaf\xe0\x80\xaf", "?????"},
      {"a surrogate and a value above U+10FFFF", "\xed\xa0\x80\xf4\x90\x80\x80",
       "???????"},
      {"bytes that never start UTF-8", "\xf5\xff", "??"},
      {"overlong four-byte forms, and the first plane they must not hide",
       "\xf0\x8f\xbf\xbf\xf0\x80\x80\x80\xf1\x80\x80\x80\xf1\x8f\xbf\xbf",
       "????????\xf1\x80\x80\x80\xf1\x8f\xbf\xbf"},
      {"the boundaries around the two-byte leads and the surrogates",
       "\xc3\xc0\xc3\xbf\xed\x9f\x80\xed\x9f\xbf\xed\xa0\x80",
       "??\xc3\xbf\xed\x9f\x80\xed\x9f\xbf???"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(printable(c.text), c.shown);
  }
}

TEST(Printable, HidesFormatAndBidirectionalControls) {
  // Each range's ends and the characters just past them, as UTF-8.
  struct {
    char32_t point;
    bool hidden;
  } cases[] = {
      {0x200a, false}, {0x200b, true},  {0x200f, true},   {0x2010, false},
      {0x2027, false}, {0x2028, true},  {0x2029, true},   {0x202a, true},
      {0x202e, true},  {0x202f, false}, {0x205f, false},  {0x2060, true},
      {0x2066, true},  {0x2069, true},  {0x206a, false},  {0xfefe, false},
      {0xfeff, true},  {0xff00, false}, {0xdffff, false}, {0xe0000, true},
      {0xe0001, true}, {0xe007f, true}, {0xe0080, false},
  };
  for (const auto& c : cases) {
    std::string text;
    const char32_t p = c.point;
    // Every point in the table is above U+07FF, so three and four bytes are the only lengths
    // needed. U+200B becomes E2 80 8B.
    if (p < 0x10000) {
      text = {static_cast<char>(0xe0 | (p >> 12)),
              static_cast<char>(0x80 | ((p >> 6) & 0x3f)),
              static_cast<char>(0x80 | (p & 0x3f))};
    } else {
      // U+E0001 becomes F3 A0 80 81.
      text = {static_cast<char>(0xf0 | (p >> 18)),
              static_cast<char>(0x80 | ((p >> 12) & 0x3f)),
              static_cast<char>(0x80 | ((p >> 6) & 0x3f)),
              static_cast<char>(0x80 | (p & 0x3f))};
    }
    // The cases have no names, so a failure shows the code point as a decimal number.
    SCOPED_TRACE(static_cast<unsigned long>(p));
    // The letter and the digit around the character show that it alone is replaced, by a single
    // '?' however many bytes it has.
    EXPECT_EQ(printable("a" + text + "3"), c.hidden ? "a?3" : "a" + text + "3");
  }
  // A count word made of a second byte-order mark and a digit.
  EXPECT_EQ(printable("\xef\xbb\xbf"
                      "3"),
            "?3");
}

// The line every diagnostic is: the program's prefix, and nothing in the
// text that could act on the terminal, the name's bytes included.
TEST(DiagnosticLine, PrefixesTheTextAndMakesItPrintable) {
  EXPECT_EQ(diagnostic_line("sum.txt: No space left on device"),
            "tabfunc: sum.txt: No space left on device");
  // The line feed is replaced too, so a name cannot break a diagnostic into two lines. Of the
  // escape sequence only the ESC byte goes; "[2J" stays as harmless text.
  EXPECT_EQ(diagnostic_line("a\x1b[2J\nb: bad \xff word"),
            "tabfunc: a?[2J?b: bad ? word");
}

}  // namespace
