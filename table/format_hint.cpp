#include "table/format_hint.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "table/table_text.h"

namespace {

// Enough lines to tell the forms apart, few enough for a huge file.
constexpr std::size_t looked_at_lines = 16;

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_space(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !is_space(line[i])) ++i;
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

}  // namespace

format_mistake guess_format_mistake(std::istream& head) {
  std::string text(format_hint_bytes, '\0');
  head.read(&text[0], static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(head.gcount()));
  const bool whole = text.size() < format_hint_bytes;

  std::vector<std::vector<std::string_view>> lines;
  std::string_view rest = text;
  while (!rest.empty() && lines.size() < looked_at_lines) {
    const std::size_t end = rest.find('\n');
    // A line the read cut off is not judged.
    if (end == std::string_view::npos && !whole) break;
    std::vector<std::string_view> words = words_of(rest.substr(0, end));
    if (!words.empty()) lines.push_back(std::move(words));
    rest = end == std::string_view::npos ? std::string_view()
                                         : rest.substr(end + 1);
  }
  if (lines.empty()) return format_mistake::none;

  // A header names the columns: two words or more ("x y", "x,y") that are
  // not numbers, above lines that are.
  const std::vector<std::string_view>& first = lines.front();
  bool any_number = false;
  for (std::string_view word : first)
    any_number = any_number || is_number(word);
  const bool names_columns =
      first.size() >= 2 ||
      first.front().find_first_of(",;") != std::string_view::npos;
  if (!any_number && names_columns && has_letter(first.front()) &&
      lines.size() >= 2) {
    return format_mistake::header;
  }
  bool all_pairs = true;
  bool separated = false;
  bool decimal_comma = false;
  for (const std::vector<std::string_view>& words : lines) {
    all_pairs = all_pairs && words.size() == 2 && is_number(words[0]) &&
                is_number(words[1]);
    if (words.size() == 1 && is_separated_numbers(words[0])) separated = true;
    if (words.size() >= 2) {
      for (std::string_view word : words) {
        if (is_decimal_comma(word)) decimal_comma = true;
      }
    }
  }
  if (all_pairs) return format_mistake::result_file;
  if (decimal_comma) return format_mistake::decimal_comma;
  if (separated) return format_mistake::comma_separated;
  return format_mistake::none;
}
