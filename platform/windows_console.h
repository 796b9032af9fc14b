#ifndef TABFUNC_PLATFORM_WINDOWS_CONSOLE_H_
#define TABFUNC_PLATFORM_WINDOWS_CONSOLE_H_

#include <iosfwd>

/// Clears the Windows console that standard output shows and homes the
/// cursor, through the console itself: its terminal sequences, written to
/// `screen`, where it takes them (Windows 10 on, once asked to), its own
/// calls on an older one. Where standard output is no console, such as a
/// terminal emulator's pipe, the sequences go to `screen` as on POSIX.
void clear_windows_console(std::ostream& screen);

#endif  // TABFUNC_PLATFORM_WINDOWS_CONSOLE_H_
