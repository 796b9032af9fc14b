#ifndef TABFUNC_TABLE_TABLE_WORDS_H_
#define TABFUNC_TABLE_TABLE_WORDS_H_

// The words of a table file, shared by the serial reader (table_text.cpp)
// and the parallel one (table_read_parallel.cpp), so that both take the same
// words as numbers and give the same reasons.

#include <cstddef>
#include <string>
#include <string_view>

#include "table/func.h"

namespace table_words {

/// The serial reader takes the file in chunks of this size.
constexpr std::size_t chunk_size = std::size_t{1} << 18;
/// A word may be long (digits are unlimited), but a file without whitespace
/// must not be gathered into memory whole.
constexpr std::size_t max_word_length = std::size_t{1} << 20;

/// The whitespace of the C locale, whatever the global locale is: the space
/// and '\t' to '\r'. Most characters are digits, above them all.
inline bool is_space(int c) {
  return c <= ' ' && (c == ' ' || (c >= '\t' && c <= '\r'));
}

/// from_chars on text that starts, after one sign, with a digit or a point;
/// returns where the number stops, or null when this does not apply or
/// from_chars fails. The caller checks what follows the number.
const char* parse_plain_number(const char* begin, const char* end,
                               double* value);

enum class number_status { ok, malformed, out_of_range };

/// A whole word as a number, the way a formatted read of a double takes it.
number_status convert_number(std::string_view word, double* value);

/// `word` in double quotes, cut when long, control characters as '?'.
std::string quoted(std::string_view word);

/// Reads the point count; on failure sets *why (not null), returns false.
bool parse_count(std::string_view word, int* count, std::string* why);

/// The reasons of a word too long and of a table cut short.
std::string too_long_text();
std::string found_text(int announced, std::size_t found);

/// The UTF-8 byte-order mark that some editors put before a text file.
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

/// Numbers after the announced points are counted up to this many: enough
/// to tell a result file from a stray word, without reading a large file
/// whole.
constexpr std::size_t max_trailing_counted = std::size_t{1} << 16;

/// The numbers among `held`, the bytes already read after the last pair, up
/// to one more than max_trailing_counted, stopping at the first word that is
/// not a number. `held_all` tells that nothing can follow those bytes; *all
/// is false when more numbers may follow beyond them.
std::size_t count_trailing_numbers(std::string_view held, bool held_all,
                                   bool* all);

/// The warning of a table that loaded, or empty: numbers after its points
/// (as count_trailing_numbers found them), or abscissae that are not whole
/// numbers one apart.
std::string load_warning(const func& loaded, std::size_t trailing,
                         bool all_trailing);

}  // namespace table_words

#endif  // TABFUNC_TABLE_TABLE_WORDS_H_
