#ifndef TABFUNC_MAIN_ARGUMENTS_H_
#define TABFUNC_MAIN_ARGUMENTS_H_

#include <iosfwd>
#include <string>
#include <vector>

/// When an argument is --help or --version (the first such one counts),
/// prints the usage or "tabfunc VERSION" to `out` and returns true; the
/// program then ends. With `at_terminal` (standard input and output are
/// terminals) -h and -V count as --help and --version, and the usage tells
/// the keys of the line editor too.
bool answer_arguments(int argc, const char* const* argv, std::ostream& out,
                      bool at_terminal = false);

/// One warning for each argument, as the program takes none: the lines
/// without their newlines, already safe for a terminal.
std::vector<std::string> argument_warnings(int argc, const char* const* argv);

#endif  // TABFUNC_MAIN_ARGUMENTS_H_
