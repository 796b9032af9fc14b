#include "main/progress.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <utility>

#include "main/diagnostics.h"

namespace {

// The longest label shown; with the rest of the line it stays within 80
// columns.
constexpr std::size_t max_label_length = 40;
constexpr int default_columns = 80;

bool starts_character(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

// Characters of UTF-8 text, or its bytes where it is not UTF-8.
std::size_t characters(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) count += starts_character(c) ? 1 : 0;
  return count;
}

// The first `kept` characters of text.
std::string_view first_characters(std::string_view text, std::size_t kept) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (starts_character(text[i]) && count++ == kept) return text.substr(0, i);
  }
  return text;
}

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

std::string progress_line(std::string_view label, double fraction,
                          double elapsed, int columns, bool keep_numbers) {
  const std::string prefix(diagnostic_prefix);
  std::string shown = printable(label);
  if (shown.size() > max_label_length) {
    shown = printable(label.substr(0, max_label_length)) + "...";
  }
  std::string state;
  // The same numbers with fewer words, for a narrow window.
  std::string shorter;
  std::string shortest;
  elapsed = std::max(elapsed, 0.0);
  if (!(fraction >= 0)) {
    state = clock_text(elapsed) + " so far";
    shortest = clock_text(elapsed);
  } else {
    fraction = std::min(fraction, 1.0);
    // Rounded down: 100% only once the work is all done.
    const std::string percent =
        std::to_string(static_cast<int>(std::floor(fraction * 100))) + "%";
    state = percent + " done";
    shortest = percent;
    // The work goes at an even pace: the rest takes what the done part took,
    // scaled.
    if (fraction > 0) {
      const std::string left = clock_text(elapsed * (1 - fraction) / fraction);
      state += ", " + left + " left";
      shorter = percent + ", " + left + " left";
      shortest = percent + " " + left;
    }
  }
  // The last column stays free: some terminals wrap as soon as it is
  // written.
  const std::size_t width = static_cast<std::size_t>(std::max(
      std::min(columns > 0 ? columns : default_columns, default_columns) - 1,
      1));
  const std::size_t rest = prefix.size() + 2 + characters(state);
  const std::string_view dots = "...";
  if (rest + characters(shown) > width && rest + dots.size() + 1 <= width) {
    const std::size_t kept = width - rest - dots.size();
    if (kept < characters(shown)) {
      shown = std::string(first_characters(shown, kept)) + std::string(dots);
    }
  }
  std::string text = prefix + shown + ": " + state;
  if (keep_numbers && characters(text) > width) {
    // Words give way before numbers: the name, then "done" and "left"; in
    // a window too narrow even for the numbers, they are what is cut.
    text = shortest;
    for (const std::string& fewer : {state, shorter}) {
      if (!fewer.empty() && characters(fewer) <= width) {
        text = fewer;
        break;
      }
    }
  }
  return progress_erase + std::string(first_characters(text, width));
}

progress_monitor::progress_monitor(work_signals& signals,
                                   std::ostream* terminal, std::string label,
                                   console_terminal* console, bool keep_numbers)
    : signals_(signals),
      terminal_(terminal),
      label_(std::move(label)),
      console_(console),
      keep_numbers_(keep_numbers),
      start_(terminal != nullptr ? signals.seconds() : 0),
      next_draw_(start_ + quiet_time) {}

progress_monitor::~progress_monitor() {
  if (!drawn_) return;
  *terminal_ << progress_erase << std::flush;
  if (console_ != nullptr) console_->release_typing();
}

bool progress_monitor::keep_going(double fraction_done) {
  if (signals_.interrupted()) return false;
  if (terminal_ == nullptr) return true;
  const double now = signals_.seconds();
  if (now < next_draw_) return true;
  int columns = default_columns;
  if (console_ != nullptr) {
    columns = console_->columns();
    // Typed keys would land on the line and be wiped by the next redraw.
    if (!drawn_) console_->hold_typing();
  }
  // The cursor goes back to the start, where a window made narrower keeps
  // it: the next erase then takes every row the line was wrapped onto.
  *terminal_ << progress_line(label_, fraction_done, now - start_, columns,
                              keep_numbers_)
             << '\r' << std::flush;
  drawn_ = true;
  next_draw_ = now + redraw_time;
  return true;
}
