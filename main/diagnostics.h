#ifndef TABFUNC_MAIN_DIAGNOSTICS_H_
#define TABFUNC_MAIN_DIAGNOSTICS_H_

#include <string>
#include <string_view>

/// `text` with each C0 or C1 control character (U+0000 to U+001F, U+007F
/// to U+009F), each format or bidirectional control, line or paragraph
/// separator, byte-order mark and tag character (U+200B to U+200F, U+2028
/// to U+202E, U+2060 to U+2069, U+FEFF, U+E0000 to U+E007F) and each byte
/// that is not part of well-formed UTF-8 shown as '?'; other UTF-8 stays as
/// it is. Names and words come from the console
/// or a file and must not act on the terminal.
std::string printable(std::string_view text);

/// How every line on standard error begins: the diagnostics and the
/// progress line.
constexpr std::string_view diagnostic_prefix = "tabfunc: ";

/// The line of a diagnostic, "tabfunc: TEXT" made printable, without its
/// line end; TEXT is most often "NAME: why". Every diagnostic the program
/// writes is made here.
std::string diagnostic_line(std::string_view text);

#endif  // TABFUNC_MAIN_DIAGNOSTICS_H_
