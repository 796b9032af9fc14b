/*
 * Guesses from the start of a file which form other than a table file it has. Both entry points
 * take their lines from read_head, which cuts at most format_hint_bytes of the stream into words,
 * and then combine small tests on words and lines. guess_format_mistake settles on one answer by a
 * fixed precedence; read_format_signs sets a flag for each sign found, passing over '#' lines and
 * stopping early at bytes that are not text. The words are views into the text read, so the
 * head_text must outlive them.
 */
#include "table/format_hint.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "table/table_text.h"

namespace {

// Enough lines to tell the forms apart, few enough for a huge file.
constexpr std::size_t looked_at_lines = 16;

// Tab to carriage return is one run of codes, so the CR of a CRLF line end falls away as
// whitespace.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_space(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !is_space(line[i])) ++i;
    // Trailing whitespace leaves start at the end of the line, and no empty word may be pushed:
    // callers take front() of a word.
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

bool is_number(std::string_view word) {
  double ignored = 0;
  return parse_number(word, &ignored);
}

// Splits on commas and semicolons; true when that gives two numbers or
// more and nothing else.
bool is_separated_numbers(std::string_view word) {
  std::size_t parts = 0;
  std::size_t start = 0;
  // Runs one past the last character so that the end closes the last part: "0,1" gives "0" at i =
  // 1 and "1" at i = 3.
  for (std::size_t i = 0; i <= word.size(); ++i) {
    if (i < word.size() && word[i] != ',' && word[i] != ';') continue;
    if (!is_number(word.substr(start, i - start))) return false;
    ++parts;
    start = i + 1;
  }
  return parts >= 2;
}

// "0,5": digits, one comma, digits, with an optional sign.
bool is_decimal_comma(std::string_view word) {
  if (!word.empty() && (word[0] == '-' || word[0] == '+'))
    word.remove_prefix(1);
  // Only the first comma is exempt from the digit test below, so "1,2,3" is refused at its second.
  const std::size_t comma = word.find(',');
  if (comma == std::string_view::npos || comma == 0 ||
      comma + 1 == word.size()) {
    return false;
  }
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (i != comma && (word[i] < '0' || word[i] > '9')) return false;
  }
  return true;
}

bool has_letter(std::string_view word) {
  for (char c : word) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  }
  return false;
}

using line_words = std::vector<std::string_view>;

// The first bytes of a file and the words of its first lines, each line
// read whole and holding a word.
struct head_text {
  std::string text;
  std::vector<line_words> lines;
};

head_text read_head(std::istream& head) {
  head_text read;
  std::string& text = read.text;
  // Assigning the full size puts the text on the heap, and the later resize keeps that buffer, so
  // the views in lines survive a move of the struct even for a short file. A copy's views would
  // still point into the original.
  text.assign(format_hint_bytes, '\0');
  head.read(&text[0], static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(head.gcount()));
  // A short read means the stream ended, so a last line without a newline is complete. At exactly
  // 4096 bytes that is unknown, and such a line is dropped.
  const bool whole = text.size() < format_hint_bytes;

  std::string_view rest = text;
  while (!rest.empty() && read.lines.size() < looked_at_lines) {
    const std::size_t end = rest.find('\n');
    // A line the read cut off is not judged.
    if (end == std::string_view::npos && !whole) break;
    line_words words = words_of(rest.substr(0, end));
    // Blank lines neither count towards the limit nor reach the callers, which rely on each line
    // having a front().
    if (!words.empty()) read.lines.push_back(std::move(words));
    rest = end == std::string_view::npos ? std::string_view()
                                         : rest.substr(end + 1);
  }
  return read;
}

// A header names the columns: two words or more ("x y", "x,y") that are
// not numbers, above lines that are.
bool is_header(const line_words& first, std::size_t lines) {
  bool any_number = false;
  for (std::string_view word : first)
    any_number = any_number || is_number(word);
  const bool names_columns =
      first.size() >= 2 ||
      first.front().find_first_of(",;") != std::string_view::npos;
  return !any_number && names_columns && has_letter(first.front()) &&
         lines >= 2;
}

bool is_pair(const line_words& words) {
  return words.size() == 2 && is_number(words[0]) && is_number(words[1]);
}

bool has_decimal_comma(const line_words& words) {
  // A lone "0,1" may be two numbers, so a decimal comma is believed only beside another word, as
  // in "0,5 1".
  if (words.size() < 2) return false;
  for (std::string_view word : words) {
    if (is_decimal_comma(word)) return true;
  }
  return false;
}

// "0;20,25": numbers, or numbers with a decimal comma, between semicolons.
bool is_semicolon_separated(std::string_view word, bool* decimal_comma) {
  if (word.find(';') == std::string_view::npos) return false;
  // Kept apart from *decimal_comma until every part has passed, so a refused word leaves the
  // caller's flag alone.
  bool comma = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= word.size(); ++i) {
    if (i < word.size() && word[i] != ';') continue;
    const std::string_view part = word.substr(start, i - start);
    if (is_decimal_comma(part)) {
      comma = true;
    } else if (!is_number(part)) {
      return false;
    }
    start = i + 1;
  }
  *decimal_comma = *decimal_comma || comma;
  return true;
}

// What no text holds: a NUL, or a control character that is not
// whitespace.
bool holds_binary(std::string_view text) {
  for (char c : text) {
    // Where char is signed, UTF-8 bytes are negative and would pass for control characters without
    // the cast.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && !is_space(c)) || byte == 0x7f) return true;
  }
  return false;
}

}  // namespace

format_mistake guess_format_mistake(std::istream& head) {
  const head_text read = read_head(head);
  const std::vector<line_words>& lines = read.lines;
  if (lines.empty()) return format_mistake::none;
  if (is_header(lines.front(), lines.size())) return format_mistake::header;
  bool all_pairs = true;
  bool separated = false;
  bool decimal_comma = false;
  for (const line_words& words : lines) {
    // A point count alone on its line clears this, which keeps a table such as "3", "0 1" from
    // being taken for a result file.
    all_pairs = all_pairs && is_pair(words);
    if (words.size() == 1 && is_separated_numbers(words[0])) separated = true;
    decimal_comma = decimal_comma || has_decimal_comma(words);
  }
  if (all_pairs) return format_mistake::result_file;
  if (decimal_comma) return format_mistake::decimal_comma;
  if (separated) return format_mistake::comma_separated;
  return format_mistake::none;
}

format_signs read_format_signs(std::istream& head) {
  const head_text read = read_head(head);
  format_signs signs;
  signs.gzip =
      read.text.size() >= 2 && read.text[0] == '\x1f' && read.text[1] == '\x8b';
  // The first gzip byte, 0x1f, is itself a control character, so gzip is ruled out first and at
  // most one of the two flags is set.
  signs.binary = !signs.gzip && holds_binary(read.text);
  if (signs.gzip || signs.binary) return signs;
  std::vector<line_words> lines;
  for (const line_words& words : read.lines) {
    if (words.front().front() == '#') {
      signs.comment = true;
    } else {
      lines.push_back(words);
    }
  }
  // With nothing but comments or blanks there is no front() to test, and all_pairs would stay true
  // over no lines.
  if (lines.empty()) return signs;
  signs.header = is_header(lines.front(), lines.size());
  bool all_pairs = !signs.header;
  for (const line_words& words : lines) {
    all_pairs = all_pairs && is_pair(words);
    signs.decimal_comma = signs.decimal_comma || has_decimal_comma(words);
    if (words.size() != 1) continue;
    // Asked before is_separated_numbers, which splits on semicolons too and would report "0;1" as
    // commas. For "0;20,25" this sets both semicolons and decimal_comma.
    if (is_semicolon_separated(words[0], &signs.decimal_comma)) {
      signs.semicolons = true;
    } else if (is_separated_numbers(words[0])) {
      signs.commas = true;
    }
  }
  signs.result_file = all_pairs;
  return signs;
}
