#ifndef TABFUNC_TABLE_TABLE_TEXT_H_
#define TABFUNC_TABLE_TABLE_TEXT_H_

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "table/func.h"
#include "table/number_format.h"

/// Reads a table file: an optional UTF-8 byte-order mark, a count from 1 to
/// 2147483647, then that many x y pairs; what follows is only counted, as
/// far as it is numbers. Sets a = first x, b = last x and
/// h = (b - a + 1) / count. On failure returns false, sets *why (null
/// allowed) and leaves *table as it was. On success *why is a warning (more
/// numbers than announced, or abscissae not whole numbers one apart) or
/// empty.
bool read_table(std::istream& in, func* table, std::string* why);

/// Whether every abscissa is a whole number and each is one more than the
/// one before, as the sum and the product expect; true for no points.
bool abscissae_whole_one_apart(const point_sequence& points);

/// Writes one "x y\n" line per point. Returns false when the stream fails.
bool write_table(std::ostream& out, const func& table);

/// Parses a whole word as a number that a formatted stream read of a double
/// accepts: [+-] digits [. digits] [e [+-] digits], at least one digit in
/// the mantissa; no inf, nan or hex. Values beyond the double range fail;
/// underflow gives the nearest subnormal or zero.
bool parse_number(std::string_view word, double* value);

/// Longest file name that is handed to the file system.
constexpr std::size_t max_file_name_length = 99;

/// Reads the next whitespace-delimited word, keeping its first `limit`
/// characters; the rest of the word is consumed and *cut set. Returns false
/// at the end of input before any character of a word.
bool read_word(std::istream& in, std::size_t limit, std::string* word,
               bool* cut);

#endif  // TABFUNC_TABLE_TABLE_TEXT_H_
