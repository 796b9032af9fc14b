#include "main/progress.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <utility>

namespace {

// The longest label shown; with the rest of the line it stays within 80
// columns, so the line never wraps and one erase removes all of it.
constexpr std::size_t max_label_length = 40;

std::string two_digits(long long value) {
  return (value < 10 ? "0" : "") + std::to_string(value);
}

// Whole seconds as m:ss, or h:mm:ss from an hour on.
std::string clock_text(double seconds) {
  const long long total = std::llround(std::min(seconds, 359999.0));
  if (total < 3600)
    return std::to_string(total / 60) + ":" + two_digits(total % 60);
  return std::to_string(total / 3600) + ":" + two_digits(total / 60 % 60) +
         ":" + two_digits(total % 60);
}

}  // namespace

std::string printable(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) c = '?';
  }
  return shown;
}

std::string progress_line(std::string_view label, double fraction,
                          double elapsed) {
  std::string line = progress_erase;
  line += "tabfunc: ";
  if (label.size() > max_label_length) {
    line += printable(label.substr(0, max_label_length));
    line += "...";
  } else {
    line += printable(label);
  }
  line += ": ";
  elapsed = std::max(elapsed, 0.0);
  if (!(fraction >= 0)) return line + clock_text(elapsed) + " so far";
  fraction = std::min(fraction, 1.0);
  // Rounded down: 100% only once the work is all done.
  line +=
      std::to_string(static_cast<int>(std::floor(fraction * 100))) + "% done";
  // The work goes at an even pace: the rest takes what the done part took,
  // scaled.
  if (fraction > 0) {
    line += ", " + clock_text(elapsed * (1 - fraction) / fraction) + " left";
  }
  return line;
}

progress_monitor::progress_monitor(work_signals& signals,
                                   std::ostream* terminal, std::string label)
    : signals_(signals),
      terminal_(terminal),
      label_(std::move(label)),
      start_(terminal != nullptr ? signals.seconds() : 0),
      next_draw_(start_ + quiet_time) {}

progress_monitor::~progress_monitor() {
  if (drawn_) *terminal_ << progress_erase << std::flush;
}

bool progress_monitor::keep_going(double fraction_done) {
  if (signals_.interrupted()) return false;
  if (terminal_ == nullptr) return true;
  const double now = signals_.seconds();
  if (now < next_draw_) return true;
  *terminal_ << progress_line(label_, fraction_done, now - start_)
             << std::flush;
  drawn_ = true;
  next_draw_ = now + redraw_time;
  return true;
}
