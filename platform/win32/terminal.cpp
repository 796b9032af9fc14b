// The Windows side of the terminal: the console clears itself, and typing
// is never held (the console has no line editor here).

#include "platform/terminal.h"

#include <io.h>

#include <ostream>

#include "platform/windows_console.h"

bool is_terminal(int descriptor) { return _isatty(descriptor) != 0; }

void clear_screen(std::ostream& screen) { clear_windows_console(screen); }

struct system_terminal::saved_modes {};

system_terminal::system_terminal(bool line_editing)
    : line_editing_(line_editing) {}

system_terminal::~system_terminal() { release_typing(); }

int system_terminal::columns() { return 0; }

void system_terminal::hold_typing() {}

void system_terminal::release_typing() {}

void system_terminal::keep_typing_on_interrupt(bool) {}
