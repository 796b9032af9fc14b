#ifndef TABFUNC_TABLE_TABLE_TEXT_H_
#define TABFUNC_TABLE_TABLE_TEXT_H_

// The text of table files and result files, serial: the reader in
// table_read.cpp, the writer in table_write.cpp, their rules in
// table_words.h; the parallel twins are in table_text_parallel.h.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "table/func.h"

/// Reads a table file: an optional UTF-8 byte-order mark, a count from 1 to
/// 2147483647, then that many x y pairs; after them the words are counted
/// as far as they are numbers, up to 65537, to the end of the input. Sets
/// a = first x, b = last x and h = (b - a + 1) / count. On failure returns
/// false, sets *why (null allowed) and leaves *table as it was. On success
/// *why is a warning (more numbers than announced, or abscissae not whole
/// numbers one apart) or empty.
bool read_table(std::istream& in, func* table, std::string* why);
/// The same, setting *reach (null allowed) to the stream offset that the
/// outcome depends on no byte after (table_words::whole_input when the end
/// of the input counted): a read error past it would not have been seen.
bool read_table(std::istream& in, func* table, std::string* why,
                std::uintmax_t* reach);

/// Whether every abscissa is a whole number and each is one more than the
/// one before, as the sum and the product expect; true for no points.
bool abscissae_whole_one_apart(const point_sequence& points);

/// Writes one "x y\n" line per point, on the calling thread. Returns false
/// when the stream fails.
bool write_table(std::ostream& out, const func& table);

/// Parses a whole word as a number that a formatted stream read of a double
/// accepts: [+-] digits [. digits] [e [+-] digits], at least one digit in
/// the mantissa; no inf, nan or hex. Values beyond the double range fail;
/// underflow gives the nearest subnormal or zero.
bool parse_number(std::string_view word, double* value);

#endif  // TABFUNC_TABLE_TABLE_TEXT_H_
