#ifndef TABFUNC_MAIN_ARGUMENTS_H_
#define TABFUNC_MAIN_ARGUMENTS_H_

#include <iosfwd>

/// When an argument is --help or --version (the first such one counts),
/// prints the usage or "tabfunc VERSION" to `out` and returns true; the
/// program then ends. Otherwise each argument gets one warning on
/// `errors`, as the program takes none, and false is returned.
bool answer_arguments(int argc, const char* const* argv, std::ostream& out,
                      std::ostream& errors);

#endif  // TABFUNC_MAIN_ARGUMENTS_H_
