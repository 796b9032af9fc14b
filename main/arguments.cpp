#include "main/arguments.h"

#include <cstring>
#include <ostream>
#include <string>

#include "main/diagnostics.h"

namespace {

constexpr const char* usage =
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
    "\n"
    "  --help     show this and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "The whole story: man tabfunc\n";

}  // namespace

bool answer_arguments(int argc, const char* const* argv, std::ostream& out,
                      std::ostream& errors) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      out << usage << std::flush;
      return true;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      out << "tabfunc " << TABFUNC_VERSION << '\n' << std::flush;
      return true;
    }
  }
  for (int i = 1; i < argc; ++i) {
    const std::string given = argv[i];
    // "-" alone names standard input, as an operand would.
    const bool option = given.size() > 1 && given[0] == '-';
    // An argument's bytes must not act on the terminal either.
    errors << diagnostic_line(
                  (option ? "unrecognized option '" + given + "'"
                          : "ignoring argument '" + given +
                                "': file names are typed at the menu") +
                  "; see tabfunc --help")
           << '\n';
  }
  errors.flush();
  return false;
}
