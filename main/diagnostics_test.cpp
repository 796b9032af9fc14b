#include "main/diagnostics.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Printable, ShowsUtf8AsItIsAndControlsAndBadBytesAsQuestionMarks) {
  struct {
    const char* name;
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(printable(c.text), c.shown);
  }
}

}  // namespace
