#ifndef TABFUNC_MAIN_MENU_H_
#define TABFUNC_MAIN_MENU_H_

#include <iosfwd>

/// Runs the menu until option 7 or the end of `console`. The menu goes to
/// `screen`, diagnostics to `errors`; the screen is cleared before each menu
/// only when `is_terminal`. Returns the exit status.
int run_menu(std::istream& console, std::ostream& screen, std::ostream& errors,
             bool is_terminal);

#endif  // TABFUNC_MAIN_MENU_H_
