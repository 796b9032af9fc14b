#ifndef TABFUNC_MAIN_MENU_H_
#define TABFUNC_MAIN_MENU_H_

#include <iosfwd>
#include <string>
#include <vector>

class console_source;
class console_terminal;
class conversation;
class work_signals;

/// Runs the menu until option 7 or the end of `console`. The menu goes to
/// `screen`, diagnostics to `errors`; only when `is_terminal` (the console
/// and the screen are terminals that take its sequences) is the screen
/// cleared, before a menu that waits for the user with nothing typed
/// ahead, and every diagnostic since the user last waited shown again
/// above it. Long work shows a progress line on `errors` only
/// when `errors_is_terminal`. While an option runs, Ctrl-C as `signals`
/// (null: none) tells it abandons the option, and SIGTERM or SIGHUP
/// abandons it and ends the run with status 128 + the signal's number.
/// `terminal` (null: none) sizes the progress line and holds typing while
/// it shows; where its reads stop on Ctrl-C, Ctrl-C at a file name cancels
/// the option. When `source` (null allowed) tells that the console's input
/// ended in a failed read, the run ends with "standard input: REASON" and
/// status 1. Where `terminal`'s reads stop on Ctrl-C, Ctrl-C at the menu
/// drops the line typed and the run goes on. `talk` (null: none), the line
/// editor, is given a prompt for each read and the screen for Ctrl-L; with
/// it and `errors_is_terminal`, each load and write that succeeded is
/// confirmed above the next menu, and mistakes at the menu get hints.
/// With `plain_terminal` (a terminal that takes no escape sequences) no
/// progress line is drawn. `startup` holds diagnostic lines told before
/// the run (warnings of the arguments), shown above the first menu.
/// Returns the exit status (0 at option 7 and at the end of input), after
/// printing every diagnostic still pending.
int run_menu(std::istream& console, std::ostream& screen, std::ostream& errors,
             bool is_terminal, bool errors_is_terminal = false,
             work_signals* signals = nullptr,
             console_terminal* terminal = nullptr,
             const console_source* source = nullptr,
             conversation* talk = nullptr, bool plain_terminal = false,
             const std::vector<std::string>& startup = {});

#endif  // TABFUNC_MAIN_MENU_H_
