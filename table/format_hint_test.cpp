#include "table/format_hint.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>

namespace {

TEST(FormatHint, TellsTheFormOfTheFirstLines) {
  struct hint_case {
    const char* name;
    std::string text;
    format_mistake want;
  } cases[] = {
      // Result files, whatever the first x would make of a count.
      {"result, first x 0", "0 24\n1 38.5\n", format_mistake::result_file},
      {"result, first x negative", "-2 24\n-1 3\n",
       format_mistake::result_file},
      {"result, first x large", "100 1\n101 2\n", format_mistake::result_file},
      {"result, first x a fitting count", "2 24\n3 38.5\n4 54\n",
       format_mistake::result_file},
      {"result, one point, CRLF", "0 1\r\n", format_mistake::result_file},
      {"decimal comma", "3\n0,5 1\n1 3\n2 5\n", format_mistake::decimal_comma},
      {"decimal comma in y", "2\n0 -1,25\n1 3\n",
       format_mistake::decimal_comma},
      {"comma-separated", "3\n0,1\n1,3\n2,5\n",
       format_mistake::comma_separated},
      {"semicolon-separated, no count", "0;1\n1;3\n",
       format_mistake::comma_separated},
      {"header", "x y\n0 1\n1 3\n", format_mistake::header},
      {"CSV header", "x,y\n0,1\n", format_mistake::header},
      // One word is a bad count, not a header; so is a header alone.
      {"a word for the count", "x\n", format_mistake::none},
      {"a word for the count, then pairs", "x\n0 1\n", format_mistake::none},
      {"a header alone", "x y\n", format_mistake::none},
      // Table files, right or wrong in ways of their own.
      {"table", "3\n0 1\n1 3\n2 5\n", format_mistake::none},
      {"table on one line", "3 0 1 1 3 2 5\n", format_mistake::none},
      {"table with a trailing number", "2\n0 1\n1 3\n7\n",
       format_mistake::none},
      {"table with a word", "2\n0 1\n1 abc\n", format_mistake::none},
      {"empty", "", format_mistake::none},
      {"blank lines", "\n \n\t\n", format_mistake::none},
  };
  for (const hint_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream head(c.text);
    EXPECT_EQ(guess_format_mistake(head), c.want);
  }
}

// For the terminal, every sign at once: a file that is not text is only
// that; semicolons are not commas; comment lines are passed over.
TEST(FormatHint, ReadsEverySignOfTheFirstLines) {
  struct signs_case {
    const char* name;
    std::string text;
    const char* want;
  } cases[] = {
      {"gzip", std::string("\x1f\x8b\x08\0\0\0", 6) + "3\n0 1\n", "gzip"},
      {"an executable",
       std::string("\x7f"
                   "ELF\x02\x01\x01\0",
                   8),
       "binary"},
      {"a NUL among numbers", std::string("3\n0 1\0\n", 7), "binary"},
      {"a comment line first", "# x y\n3\n0 1\n1 3\n2 5\n", "comment"},
      {"a comment above a result file", "# x y\n0 1\n1 3\n", "comment result"},
      {"CSV with a header", "x,y\n0,1\n1,3\n", "header commas"},
      {"semicolons and decimal commas", "2\n0;20,25\n1;21,5\n",
       "decimal semicolons"},
      {"semicolons", "0;1\n1;3\n", "semicolons"},
      {"commas", "3\n0,1\n1,3\n2,5\n", "commas"},
      {"decimal comma", "3\n0,5 1\n1 3\n", "decimal"},
      {"header", "x y\n0 1\n1 3\n", "header"},
      {"result file", "0 24\n1 38.5\n", "result"},
      {"tabs and CRLF are text", "2\r\n0\t1\r\n1\t3\r\n", ""},
      {"UTF-8 is text", "2\n0 1\n1 \xc3\xa9\n", ""},
      {"table", "3\n0 1\n1 3\n2 5\n", ""},
      {"empty", "", ""},
  };
  for (const signs_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream head(c.text);
    const format_signs got = read_format_signs(head);
    std::string signs;
    for (const auto& [sign, name] : {std::pair{got.gzip, "gzip"},
                                     {got.binary, "binary"},
                                     {got.comment, "comment"},
                                     {got.header, "header"},
                                     {got.result_file, "result"},
                                     {got.decimal_comma, "decimal"},
                                     {got.commas, "commas"},
                                     {got.semicolons, "semicolons"}}) {
      if (sign) signs += (signs.empty() ? "" : " ") + std::string(name);
    }
    EXPECT_EQ(signs, c.want);
  }
}

TEST(FormatHint, JudgesOnlyTheLinesReadWhole) {
  // A result file far longer than what is looked at, its last line looked
  // at cut in the middle of a number: still a result file.
  std::string result;
  for (int i = 0; i < 2000; ++i) {
    result += std::to_string(i) + " 1.5\n";
  }
  std::istringstream head(result);
  EXPECT_EQ(guess_format_mistake(head), format_mistake::result_file);
  // One line of 10,000 characters: nothing is judged.
  std::istringstream long_line(std::string(10000, '7') + " 1\n");
  EXPECT_EQ(guess_format_mistake(long_line), format_mistake::none);
}

}  // namespace
