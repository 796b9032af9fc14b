#ifndef TABFUNC_TABLE_NUMBER_FORMAT_H_
#define TABFUNC_TABLE_NUMBER_FORMAT_H_

#include <string>

/// Longest text format_number writes, e.g. "-1.23457e-308".
constexpr int max_number_length = 16;

/// Writes `value` with six significant digits (ties to even), fixed for
/// decimal exponents -4..5, otherwise d.ddddde+XXX; "-0", "inf", "-inf" and
/// "nan" (never signed). Returns the end of the text; no terminator. `out`
/// needs room for max_number_length characters, however short the text.
char* format_number(double value, char* out);
std::string format_number(double value);

/// The same text by way of std::to_chars (general, precision 6) with the
/// exponent widened: the rule itself, and slower. format_number falls back
/// on it where its own scaling cannot tell on which side of a tie it is.
char* format_number_with_to_chars(double value, char* out);

#endif  // TABFUNC_TABLE_NUMBER_FORMAT_H_
