#ifndef TABFUNC_PLATFORM_USER_CONSOLE_H_
#define TABFUNC_PLATFORM_USER_CONSOLE_H_

#include <string>

/// Whether the terminal the program runs on takes its escape sequences
/// (clearing the screen, the progress line's erase): on POSIX, unless TERM
/// is unset, empty or "dumb"; a Windows console always does.
bool terminal_takes_sequences();

/// The home folder of `user`, or of the user running the program when
/// `user` is empty ($HOME first); empty when there is none to be found.
std::string home_folder(const std::string& user);

#endif  // TABFUNC_PLATFORM_USER_CONSOLE_H_
