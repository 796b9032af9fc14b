/*
 * Answers --help and --version and turns command-line arguments into warning lines. Both public
 * functions walk argv from index 1, past the program's name, and keep no state between calls.
 * answer_arguments stops at the first argument it recognizes, whatever stands before it.
 * argument_warnings does not look for the two options, so a --help passed to it is reported as
 * unrecognized; answer_arguments has to be asked first.
 */
#include "main/arguments.h"

#include <cstring>
#include <ostream>
#include <string>

#include "main/diagnostics.h"

namespace {

// Ends with a blank line, so that either list of options can follow it directly.
constexpr const char* usage_start =
    "Usage: tabfunc [--help | --version]\n"
    "\n"
    "Adds, multiplies, interpolates and fits functions given as tables of\n"
    "points (x, y). A menu on standard output; each choice is a number read\n"
    "from standard input, and options 1 to 6 read a file name after it:\n"
    "\n"
    "  1, 2  load the first or the second table from a table file\n"
    "  3, 4  write their sum or product over the common range\n"
    "  5     write the latest sum interpolated at step 0.5\n"
    "  6     write the least-squares straight line of the latest product\n"
    "  7     exit\n"
    "\n"
    "A table file holds a point count, then that many x y pairs; a result\n"
    "file holds one x y line per point and no count.\n"
    "\n";

constexpr const char* usage_options =
    "  --help     show this and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "The whole story: man tabfunc\n";

// A person at the terminal is told the keys and where the manual is, also
// in a source tree, where `man tabfunc` finds nothing.
constexpr const char* terminal_usage =
    "A file name is one word, taken from the working folder unless it\n"
    "starts with / or ~/ (your home folder); a number and its name may\n"
    "share a line: 1 first.txt. At the prompt, Tab completes a file name,\n"
    "Up and Down recall earlier lines, Ctrl-L draws the screen again,\n"
    "Ctrl-C cancels the option (at the menu, drops the line), and 7 or\n"
    "Ctrl-D ends tabfunc.\n"
    "\n"
    "  -h, --help     show this and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "The whole story: man tabfunc once installed, or man ./doc/tabfunc.1\n"
    "in the source tree.\n";

// The whole argument must match: "--help=x" does not count. Away from a terminal "-h" is no option
// either, and argument_warnings reports it like an unknown one.
bool is_help(const char* argument, bool at_terminal) {
  return std::strcmp(argument, "--help") == 0 ||
         (at_terminal && std::strcmp(argument, "-h") == 0);
}

bool is_version(const char* argument, bool at_terminal) {
  return std::strcmp(argument, "--version") == 0 ||
         (at_terminal && std::strcmp(argument, "-V") == 0);
}

}  // namespace

bool answer_arguments(int argc, const char* const* argv, std::ostream& out,
                      bool at_terminal) {
  for (int i = 1; i < argc; ++i) {
    if (is_help(argv[i], at_terminal)) {
      // The flush makes a failed write show in the state of `out` by the time this returns.
      out << usage_start << (at_terminal ? terminal_usage : usage_options)
          << std::flush;
      return true;
    }
    if (is_version(argv[i], at_terminal)) {
      // TABFUNC_VERSION has to come from the build; neither project header included here defines
      // it.
      out << "tabfunc " << TABFUNC_VERSION << '\n' << std::flush;
      return true;
    }
  }
  return false;
}

std::vector<std::string> argument_warnings(int argc, const char* const* argv) {
  std::vector<std::string> warnings;
  for (int i = 1; i < argc; ++i) {
    // The size is tested before the first character, so an empty argument counts as a file name:
    // "-x" gives "unrecognized option '-x'", while "" and "-" give "ignoring argument".
    const std::string given = argv[i];
    // "-" alone names standard input, as an operand would.
    const bool option = given.size() > 1 && given[0] == '-';
    // An argument's bytes must not act on the terminal either.
    warnings.push_back(
        diagnostic_line((option ? "unrecognized option '" + given + "'"
                                : "ignoring argument '" + given +
                                      "': file names are typed at the menu") +
                        "; see tabfunc --help"));
  }
  return warnings;
}
