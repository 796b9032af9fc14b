#ifndef TABFUNC_TABLE_FORMAT_HINT_H_
#define TABFUNC_TABLE_FORMAT_HINT_H_

#include <cstddef>
#include <istream>

/// What a file that was meant as a table file looks like instead, from its
/// first lines.
enum class format_mistake {
  none,
  /// Lines of two numbers each and no point count: what options 3 to 6
  /// write.
  result_file,
  /// A number with a decimal comma ("0,5") beside another.
  decimal_comma,
  /// Numbers separated by commas (or semicolons) on a line of their own.
  comma_separated,
  /// A first line of words that are not numbers ("x y").
  header,
};

/// The most of a file's start that guess_format_mistake looks at.
constexpr std::size_t format_hint_bytes = 4096;

/// Looks at the first lines of `head` (format_hint_bytes at most) for the
/// mistakes above; none when they look like a table file or like nothing
/// known.
format_mistake guess_format_mistake(std::istream& head);

/// Everything the first lines of a refused file tell, for a person at the
/// terminal, who is told all of it at once.
struct format_signs {
  /// The gzip magic, or bytes that no text holds (NUL, control
  /// characters other than whitespace): nothing else is looked for.
  bool gzip = false;
  bool binary = false;
  /// A line that starts with '#'.
  bool comment = false;
  /// As format_mistake, the comment lines passed over.
  bool header = false;
  bool result_file = false;
  bool decimal_comma = false;
  /// Numbers separated by commas, or by semicolons ("0;20,25" has a
  /// decimal comma too).
  bool commas = false;
  bool semicolons = false;
};

/// Looks at the first lines of `head` as guess_format_mistake does, for
/// every sign above.
format_signs read_format_signs(std::istream& head);

#endif  // TABFUNC_TABLE_FORMAT_HINT_H_
