#ifndef TABFUNC_PLATFORM_TERMINAL_H_
#define TABFUNC_PLATFORM_TERMINAL_H_

#include <iosfwd>
#include <memory>

/// Whether the descriptor (0, 1 or 2 for the standard streams) is a
/// terminal.
bool is_terminal(int descriptor);

/// Homes the cursor and clears the screen that `screen` shows, leaving the
/// scroll-back: by terminal sequences, or through the Windows console.
void clear_screen(std::ostream& screen);

/// The terminal the menu runs on, as far as its reads and its progress line
/// need it: the system's in the program, scripted ones in tests.
class console_terminal {
 public:
  virtual ~console_terminal() = default;

  /// Whether Ctrl-C ends a read of the console that waits for a line (the
  /// line editor's reads do), so that the menu can cancel an option at its
  /// file name.
  virtual bool reads_stop_on_interrupt() = 0;
  /// Columns of the window that shows the progress line; 0 when unknown.
  /// Asked at each redraw, so that a resized window is taken at once.
  virtual int columns() = 0;
  /// Until release_typing, keys typed are not echoed: the progress line
  /// would wipe them. They stay in the input, and the line editor shows
  /// them when it reads them.
  virtual void hold_typing() = 0;
  virtual void release_typing() = 0;
  /// While `keep` holds, Ctrl-C leaves the keys typed ahead in the input,
  /// which the terminal would flush with the signal.
  virtual void keep_typing_on_interrupt(bool /*keep*/) {}
};

/// Standard input and standard error as the terminals they are. Only with
/// `line_editing` are reads interruptible and typing held: without the line
/// editor nothing would show what was typed.
class system_terminal : public console_terminal {
 public:
  explicit system_terminal(bool line_editing);
  ~system_terminal() override;
  system_terminal(const system_terminal&) = delete;
  system_terminal& operator=(const system_terminal&) = delete;

  bool reads_stop_on_interrupt() override { return line_editing_; }
  int columns() override;
  void hold_typing() override;
  void release_typing() override;
  void keep_typing_on_interrupt(bool keep) override;

 private:
  struct saved_modes;
  const bool line_editing_;
  std::unique_ptr<saved_modes> held_;
  // Whether keep_typing_on_interrupt changed the terminal's modes.
  bool typing_kept_ = false;
};

#endif  // TABFUNC_PLATFORM_TERMINAL_H_
