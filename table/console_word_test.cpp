/*
 * Runs read_word on string streams and checks both its results and the state it leaves behind: the
 * characters still unread and the end-of-input flag.
 */
#include "table/console_word.h"

#include <gtest/gtest.h>

#include <iterator>
#include <sstream>
#include <string>

namespace {

// Iterates over the buffer, so leading whitespace is kept and a stream already at its end gives an
// empty string.
std::string rest_of(std::istream& in) {
  return std::string(std::istreambuf_iterator<char>(in), {});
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
    // Starts as the opposite of the expected value, so a call that never sets it fails the test.
    bool cut = !c.cut;
    ASSERT_TRUE(read_word(in, c.limit, &word, &cut));
    EXPECT_EQ(word, c.word);
    EXPECT_EQ(cut, c.cut);
    // An empty rest means the word ran into the end of the text, which sets eofbit; a delimiter
    // left unread does not.
    EXPECT_EQ(in.eof(), c.rest[0] == '\0');
    EXPECT_EQ(rest_of(in), c.rest);
  }
}

TEST(ReadWord, FailsAtTheEndOfInput) {
  for (const char* text : {"", " \n\t "}) {
    SCOPED_TRACE(testing::PrintToString(text));
    std::istringstream in(text);
    std::string word = "old";
    bool cut = true;
    EXPECT_FALSE(read_word(in, 99, &word, &cut));
    EXPECT_TRUE(in.eof());
    // A failed read still clears the old word and the flag.
    EXPECT_EQ(word, "");
    EXPECT_FALSE(cut);
  }
  std::istringstream in("one two");
  std::string word;
  bool cut = false;
  ASSERT_TRUE(read_word(in, 99, &word, &cut));
  EXPECT_EQ(word, "one");
  ASSERT_TRUE(read_word(in, 99, &word, &cut));
  EXPECT_EQ(word, "two");
  // Reading "two" set eofbit, so this call fails before it touches the buffer.
  EXPECT_FALSE(read_word(in, 99, &word, &cut));
}

}  // namespace
