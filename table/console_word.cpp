/*
 * Takes a word straight from the stream buffer, one character at a time, so that an overlong word
 * is consumed to its end while no more than the limit is stored.
 */
#include "table/console_word.h"

#include <istream>
#include <streambuf>

#include "table/table_words.h"

bool read_word(std::istream& in, std::size_t limit, std::string* word,
               bool* cut) {
  using table_words::is_space;
  word->clear();
  if (cut != nullptr) *cut = false;
  std::streambuf* source = in.rdbuf();
  if (!in.good() || source == nullptr) return false;
  constexpr int end = std::char_traits<char>::eof();
  // sgetc looks at a character without consuming it; snextc consumes it and looks at the next.
  int c = source->sgetc();
  while (c != end && is_space(c)) c = source->snextc();
  if (c == end) {
    in.setstate(std::ios_base::eofbit);
    return false;
  }
  // The whitespace that ends the word stays in the stream.
  bool dropped = false;
  do {
    if (word->size() < limit) {
      word->push_back(std::char_traits<char>::to_char_type(c));
    } else {
      dropped = true;
    }
    c = source->snextc();
  } while (c != end && !is_space(c));
  // Reading the buffer directly leaves the stream's state alone, so the end is recorded by hand.
  if (c == end) in.setstate(std::ios_base::eofbit);
  if (cut != nullptr) *cut = dropped;
  return true;
}
