#ifndef TABFUNC_MAIN_PROGRESS_H_
#define TABFUNC_MAIN_PROGRESS_H_

#include <iosfwd>
#include <string>
#include <string_view>

#include "platform/interrupt.h"
#include "platform/terminal.h"
#include "table/func.h"

/// Returns the cursor to the start of the line and erases from there to the
/// end of the screen: the rows a resized window wrapped the line onto too.
inline constexpr const char* progress_erase = "\r\x1b[J";

/// The progress line of `label` after `elapsed` seconds with `fraction` of
/// the work done: the part done and the time left, or, for a fraction below
/// 0 (unknown), the time so far. It begins with progress_erase so that each
/// line overwrites the one before; it has no newline. A long label is cut,
/// and then the line, so that it fits in `columns` - 1 characters (a UTF-8
/// character counts as one) and in 80 columns. With `keep_numbers` the
/// words give way before the line is cut: "tabfunc: " and the label, then
/// "done" and "left", so that the part done and the time left stay.
std::string progress_line(std::string_view label, double fraction,
                          double elapsed, int columns = 80,
                          bool keep_numbers = false);

/// Watches one stretch of an option's work: says stop once Ctrl-C has come,
/// and, when `terminal` is not null, shows a progress line there from the
/// first second on, redrawn a few times a second and erased at the end.
/// The cursor waits at the start of the line. `console` (null: none) gives
/// the width at each redraw and holds typing while the line shows;
/// `keep_numbers` as progress_line takes it.
class progress_monitor : public work_monitor {
 public:
  /// Seconds of work before the line appears, and between redraws.
  static constexpr double quiet_time = 1.0;
  static constexpr double redraw_time = 0.25;

  progress_monitor(work_signals& signals, std::ostream* terminal,
                   std::string label, console_terminal* console = nullptr,
                   bool keep_numbers = false);
  progress_monitor(const progress_monitor&) = delete;
  progress_monitor& operator=(const progress_monitor&) = delete;
  /// Erases the line if one was shown.
  ~progress_monitor();

  bool keep_going(double fraction_done) override;

 private:
  work_signals& signals_;
  std::ostream* terminal_;
  std::string label_;
  console_terminal* console_;
  const bool keep_numbers_;
  double start_;
  double next_draw_;
  bool drawn_ = false;
};

#endif  // TABFUNC_MAIN_PROGRESS_H_
