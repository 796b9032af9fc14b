#ifndef TABFUNC_MAIN_ARGUMENTS_H_
#define TABFUNC_MAIN_ARGUMENTS_H_

#include <iosfwd>

/// When an argument is --help or --version (the first such one counts),
/// prints the usage or "tabfunc VERSION" to `out` and returns true; the
/// program then ends. Every other argument is ignored.
bool answer_arguments(int argc, const char* const* argv, std::ostream& out);

#endif  // TABFUNC_MAIN_ARGUMENTS_H_
