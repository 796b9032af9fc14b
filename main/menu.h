#ifndef TABFUNC_MAIN_MENU_H_
#define TABFUNC_MAIN_MENU_H_

#include <iosfwd>

class console_source;
class console_terminal;
class work_signals;

/// Runs the menu until option 7 or the end of `console`. The menu goes to
/// `screen`, diagnostics to `errors`; the screen is cleared before each menu
/// only when `is_terminal`. Long work shows a progress line on `errors` only
/// when `errors_is_terminal`. While an option runs, Ctrl-C as `signals`
/// (null: none) tells it abandons the option, and SIGTERM or SIGHUP
/// abandons it and ends the run with status 128 + the signal's number.
/// `terminal` (null: none) sizes the progress line and holds typing while
/// it shows; where its reads stop on Ctrl-C, Ctrl-C at a file name cancels
/// the option. When `source` (null allowed) tells that the console's input
/// ended in a failed read, the run ends with "standard input: REASON" and
/// status 1. Returns the exit status (0 at option 7 and at the end of
/// input), after printing every diagnostic still pending.
int run_menu(std::istream& console, std::ostream& screen, std::ostream& errors,
             bool is_terminal, bool errors_is_terminal = false,
             work_signals* signals = nullptr,
             console_terminal* terminal = nullptr,
             const console_source* source = nullptr);

#endif  // TABFUNC_MAIN_MENU_H_
