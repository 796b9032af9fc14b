#ifndef TABFUNC_TABLE_TABLE_WORDS_H_
#define TABFUNC_TABLE_TABLE_WORDS_H_

// The rules of table and result files that the serial reader and writer
// (table_read.cpp, table_write.cpp) share with their parallel twins
// (table_read_parallel.cpp, table_write_parallel.cpp): the words and what
// they mean, the reasons, the numbers after the last pair, the table a load
// gives and the line of a point. Each rule is here once, so that the twins
// cannot drift apart.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <streambuf>
#include <string>
#include <string_view>
#include <system_error>

#include "table/func.h"
#include "table/number_format.h"

namespace table_words {

/// A word may be long (digits are unlimited), but a file without whitespace
/// must not be gathered into memory whole.
constexpr std::size_t max_word_length = std::size_t{1} << 20;

/// The UTF-8 byte-order mark that some editors put before a text file.
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

/// The whitespace of the C locale, whatever the global locale is: the space
/// and '\t' to '\r'. Takes a byte as unsigned char or int. Most characters
/// are digits, above them all.
inline bool is_space(int c) {
  return c <= ' ' && (c == ' ' || (c >= '\t' && c <= '\r'));
}

/// '0' to '9', whatever the global locale is.
inline bool is_digit(int c) { return c >= '0' && c <= '9'; }

/// from_chars on text that starts, after one sign, with a digit or a point
/// (so not "inf", "nan" or "+-1"); returns where the number stops, or null
/// when this does not apply or from_chars fails (out of range too). The
/// caller checks what follows the number. Inline: it is the readers' inner
/// loop.
inline const char* parse_plain_number(const char* begin, const char* end,
                                      double* value) {
  if (begin == end) return nullptr;
  // from_chars takes a '-' but no '+'.
  const char* const number = begin + (*begin == '+' ? 1 : 0);
  if (number == end) return nullptr;
  const char* const lead = number + (number == begin && *number == '-' ? 1 : 0);
  if (lead == end || !(is_digit(*lead) || *lead == '.')) return nullptr;
  double parsed = 0;
  const auto [stop, error] = std::from_chars(number, end, parsed);
  if (error != std::errc()) return nullptr;
  *value = parsed;
  return stop;
}

enum class number_status { ok, malformed, out_of_range };

/// A whole word as a number, the way a formatted read of a double takes it.
number_status convert_number(std::string_view word, double* value);

/// A word quoted in a reason is cut to this many characters.
constexpr std::size_t max_word_shown = 40;

/// `word` for a reason: cut to its first max_word_shown characters ("..."
/// after them), control characters as '?'.
std::string shown(std::string_view word);
/// The same in double quotes.
std::string quoted(std::string_view word);

/// Reads the point count; on failure sets *why (not null), returns false.
bool parse_count(std::string_view word, int* count, std::string* why);

/// The reasons of a failed load, one function each, for both readers.
std::string no_count_text();
std::string too_long_text();
std::string found_text(int announced, std::size_t found);
/// The reason of a word that is not a number of the double range; empty
/// for number_status::ok.
std::string number_text(std::string_view word, number_status status);

/// Where a reader has looked: it read the bytes before this stream offset
/// and its outcome depends on no byte after them. At the end of the input
/// every byte counts, so a read error anywhere tells.
constexpr std::uintmax_t whole_input =
    std::numeric_limits<std::uintmax_t>::max();

/// Numbers after the announced points are counted up to one more than this
/// many: enough to tell a result file from a stray word, without reading a
/// large file whole.
constexpr std::size_t max_trailing_counted = std::size_t{1} << 16;

/// What follows the last pair, by one rule that no buffer shows through:
/// the words after it are read one by one until the end of the input, a
/// word that is not a number (or longer than max_word_length), or the
/// number one past max_trailing_counted, whichever comes first; through a
/// pipe too, which may take a wait for its writer.
class trailing_numbers {
 public:
  /// Takes the next bytes of the input, which start at stream offset
  /// `offset`; returns true once the count is settled and no byte after
  /// these is needed.
  bool take(std::string_view bytes, std::uintmax_t offset);
  /// The end of the input: a word in progress is whole.
  void end();

  /// Numbers found; above max_trailing_counted means "over" it.
  std::size_t found() const { return found_; }
  /// The stream offset that the count depends on no byte after, or
  /// whole_input when it went to the end.
  std::uintmax_t reach() const { return reach_; }

 private:
  // Judges one whole word that ends before stream offset `end_offset`.
  void judge(std::string_view word, std::uintmax_t end_offset);

  std::string pending_;  // A word that the bytes taken so far cut.
  bool in_word_ = false;
  bool settled_ = false;
  std::size_t found_ = 0;
  std::uintmax_t reach_ = whole_input;
};

/// Counts the numbers after the last pair: `held` are the bytes already read
/// past it, from stream offset `offset`; the rest comes from `source` as the
/// rule needs it, read into `buffer` of `size` bytes, unless `ended` says the
/// input ended after `held`. Sets *ended when the input has been read to its
/// end.
trailing_numbers count_trailing(std::string_view held, std::uintmax_t offset,
                                std::streambuf* source, char* buffer,
                                std::size_t size, bool* ended);

/// Sets count, a = first x, b = last x and h = (b - a + 1) / count of a
/// table whose `count` points have been read.
void finish_table(func* loaded, int count);

/// Whether each abscissa of points [begin, end) is exactly one more than
/// the one before it; begin is at least 1. With a whole first abscissa this
/// is the whole of abscissae_whole_one_apart, cut into pieces for threads.
bool one_more_than_before(const point_sequence& points, std::size_t begin,
                          std::size_t end);

/// Whether there is no point or the first abscissa is a whole number.
bool first_abscissa_whole(const point_sequence& points);

/// The warning of a table that loaded, or empty: numbers after its points
/// (`trailing`, as trailing_numbers found them), or abscissae that are not
/// whole numbers one apart (`one_apart` false), which only matters when no
/// number follows.
std::string load_warning(const func& loaded, std::size_t trailing,
                         bool one_apart);

/// The longest line of one point in a result file.
constexpr std::size_t max_line_length = 2 * max_number_length + 2;

/// Writes the result file's line of `p`, "x y\n", at `out`, which has room
/// for max_line_length characters; returns the end of the line.
inline char* format_line(const point& p, char* out) {
  out = format_number(p.x, out);
  *out++ = ' ';
  out = format_number(p.y, out);
  *out++ = '\n';
  return out;
}

}  // namespace table_words

#endif  // TABFUNC_TABLE_TABLE_WORDS_H_
