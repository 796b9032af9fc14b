#include "table/table_words.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace table_words {

namespace {

// The whole word must match [+-]? (digits [. digits*] | . digits)
// ([eE] [+-]? digits)?: from_chars alone would also take "inf", "nan" and a
// prefix such as the "1" of "1e".
bool is_number_syntax(std::string_view word) {
  std::size_t i = 0;
  const std::size_t n = word.size();
  if (i < n && (word[i] == '+' || word[i] == '-')) ++i;
  std::size_t mantissa_digits = 0;
  while (i < n && is_digit(word[i])) ++i, ++mantissa_digits;
  if (i < n && word[i] == '.') {
    ++i;
    while (i < n && is_digit(word[i])) ++i, ++mantissa_digits;
  }
  if (mantissa_digits == 0) return false;
  if (i < n && (word[i] == 'e' || word[i] == 'E')) {
    ++i;
    if (i < n && (word[i] == '+' || word[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < n && is_digit(word[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return i == n;
}

std::string trailing_text(int announced, std::size_t found) {
  std::string text = found > max_trailing_counted
                         ? "over " + std::to_string(max_trailing_counted)
                         : std::to_string(found);
  text +=
      found == 1 ? " more number follows the " : " more numbers follow the ";
  text += std::to_string(announced);
  text += announced == 1 ? " announced point" : " announced points";
  return text + "; a result file has no count line";
}

}  // namespace

number_status convert_number(std::string_view word, double* value) {
  const char* const word_end = word.data() + word.size();
  double plain = 0;
  const char* const stop = parse_plain_number(word.data(), word_end, &plain);
  if (stop != nullptr && stop == word_end) {
    *value = plain;
    return number_status::ok;
  }
  if (!is_number_syntax(word)) return number_status::malformed;
  // A word of this syntax that the plain path refused is one from_chars
  // found out of range: for overflow and underflow alike (and, in some
  // libraries, for subnormal results). strtod tells them apart; the program
  // never changes the C locale's decimal point.
  const std::string copy(word);
  const double parsed = std::strtod(copy.c_str(), nullptr);
  if (!std::isfinite(parsed)) return number_status::out_of_range;
  *value = parsed;
  return number_status::ok;
}

std::string shown(std::string_view word) {
  std::string text(word.substr(0, max_word_shown));
  // A file's bytes reach the terminal here: a control character (an escape
  // sequence in a binary file would act on the screen) shows as '?'.
  for (char& c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) c = '?';
  }
  if (word.size() > max_word_shown) text.append("...");
  return text;
}

std::string quoted(std::string_view word) { return "\"" + shown(word) + "\""; }

bool parse_count(std::string_view word, int* count, std::string* why) {
  std::size_t i = 0;
  const bool negative = !word.empty() && word[0] == '-';
  if (!word.empty() && (word[0] == '+' || word[0] == '-')) ++i;
  if (i == word.size()) {
    *why = "point count " + quoted(word) + " is not a whole number";
    return false;
  }
  constexpr long long limit = std::numeric_limits<int>::max();
  long long magnitude = 0;
  for (; i < word.size(); ++i) {
    if (!is_digit(word[i])) {
      *why = "point count " + quoted(word) + " is not a whole number";
      return false;
    }
    // Saturates just above the limit: the digits may go on for long.
    magnitude = std::min(magnitude * 10 + (word[i] - '0'), limit + 1);
  }
  if (negative || magnitude < 1) {
    *why = "point count " + shown(word) + " is below 1";
    return false;
  }
  if (magnitude > limit) {
    *why = "point count " + shown(word) + " is above 2147483647";
    return false;
  }
  *count = static_cast<int>(magnitude);
  return true;
}

std::string no_count_text() { return "no point count"; }

std::string too_long_text() {
  return "word longer than " + std::to_string(max_word_length) + " characters";
}

std::string found_text(int announced, std::size_t found) {
  return std::to_string(announced) +
         (announced == 1 ? " point announced, " : " points announced, ") +
         std::to_string(found) + " found";
}

std::string number_text(std::string_view word, number_status status) {
  switch (status) {
    case number_status::malformed:
      return quoted(word) + " is not a number";
    case number_status::out_of_range:
      return quoted(word) + " is out of the double range";
    case number_status::ok:
      break;
  }
  return std::string();
}

bool trailing_numbers::take(std::string_view bytes, std::uintmax_t offset) {
  std::size_t next = 0;
  const std::size_t n = bytes.size();
  while (!settled_ && next < n) {
    if (in_word_) {
      // The word that the bytes before cut goes on here.
      std::size_t stop = next;
      while (stop < n && !is_space(static_cast<unsigned char>(bytes[stop]))) {
        ++stop;
      }
      const std::size_t room = max_word_length + 1 - pending_.size();
      pending_.append(bytes.data() + next, std::min(stop - next, room));
      if (pending_.size() > max_word_length) {
        // Too long to be taken: not a number, whatever follows.
        settled_ = true;
        reach_ = offset + next + room;
        return true;
      }
      next = stop;
      if (stop == n) return false;
      in_word_ = false;
      judge(pending_, offset + stop);
      pending_.clear();
      continue;
    }
    while (next < n && is_space(static_cast<unsigned char>(bytes[next]))) {
      ++next;
    }
    if (next == n) return false;
    // Most trailing words are short numbers, taken in place.
    double ignored = 0;
    const char* const begin = bytes.data() + next;
    const char* const end = bytes.data() + n;
    const char* const stop = parse_plain_number(begin, end, &ignored);
    if (stop != nullptr && stop != end &&
        is_space(static_cast<unsigned char>(*stop)) &&
        static_cast<std::size_t>(stop - begin) <= max_word_length) {
      next = static_cast<std::size_t>(stop - bytes.data());
      judge(std::string_view(begin, static_cast<std::size_t>(stop - begin)),
            offset + next);
      continue;
    }
    in_word_ = true;
  }
  return settled_;
}

void trailing_numbers::end() {
  if (settled_) return;
  if (in_word_) judge(pending_, whole_input);
  in_word_ = false;
  pending_.clear();
  settled_ = true;
  reach_ = whole_input;
}

void trailing_numbers::judge(std::string_view word, std::uintmax_t end_offset) {
  double ignored = 0;
  const bool number = convert_number(word, &ignored) == number_status::ok;
  if (number) ++found_;
  if (!number || found_ > max_trailing_counted) {
    settled_ = true;
    // The byte after the word ends it: that one is looked at too.
    reach_ = end_offset == whole_input ? whole_input : end_offset + 1;
  }
}

trailing_numbers count_trailing(std::string_view held, std::uintmax_t offset,
                                std::streambuf* source, char* buffer,
                                std::size_t size, bool* ended) {
  trailing_numbers trailing;
  if (trailing.take(held, offset)) return trailing;
  offset += held.size();
  while (!*ended) {
    const std::streamsize got =
        source->sgetn(buffer, static_cast<std::streamsize>(size));
    if (got <= 0) {
      *ended = true;
      break;
    }
    const auto length = static_cast<std::size_t>(got);
    if (trailing.take(std::string_view(buffer, length), offset)) {
      return trailing;
    }
    offset += length;
  }
  trailing.end();
  return trailing;
}

void finish_table(func* loaded, int count) {
  loaded->count = count;
  loaded->a = loaded->points.front().x;
  loaded->b = loaded->points.back().x;
  // Not the spacing of the abscissae unless they advance by exactly 1.
  loaded->h = static_cast<double>(
      (extended(loaded->b) - extended(loaded->a) + 1) / extended(count));
}

bool one_more_than_before(const point_sequence& points, std::size_t begin,
                          std::size_t end) {
  // Each difference is exact wherever it can be 1, so == is meant exactly;
  // an infinity or a nan differs from its neighbour by no 1. Counted rather
  // than stopped at the first miss, so that the loop has no branch a point.
  std::size_t misses = 0;
  for (std::size_t i = begin; i < end; ++i) {
    misses += points[i].x - points[i - 1].x == 1 ? 0 : 1;
  }
  return misses == 0;
}

bool first_abscissa_whole(const point_sequence& points) {
  if (points.empty()) return true;
  const double first = points.front().x;
  return std::isfinite(first) && std::floor(first) == first;
}

std::string load_warning(const func& loaded, std::size_t trailing,
                         bool one_apart) {
  // A result file loaded by mistake says more than its grid does.
  if (trailing > 0) return trailing_text(loaded.count, trailing);
  if (!one_apart) {
    return "the sum and the product expect whole-number abscissae one apart";
  }
  return std::string();
}

}  // namespace table_words
