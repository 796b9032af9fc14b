#include "main/progress.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <utility>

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

// The length of the well-formed UTF-8 character at text[i]: 1 to 4, or 0
// when the bytes there are not one (a stray continuation byte, a sequence
// cut short, an overlong form, a surrogate or a value above U+10FFFF).
std::size_t utf8_length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) {
    return static_cast<unsigned char>(text[k]);
  };
  const unsigned lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // The range the second byte must lie in rules out overlong forms,
  // surrogates and values above U+10FFFF.
  unsigned low = 0x80;
  unsigned high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (text.size() - i < length) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xbf) return 0;
  }
  return length;
}

}  // namespace

std::string printable(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t length = utf8_length(text, i);
    const auto lead = static_cast<unsigned char>(text[i]);
    // C0 and DEL are one byte; the C1 controls U+0080 to U+009F are C2 80
    // to C2 9F.
    const bool control =
        length == 1 ? lead < 0x20 || lead == 0x7f
                    : length == 2 && lead == 0xc2 &&
                          static_cast<unsigned char>(text[i + 1]) < 0xa0;
    if (length == 0 || control) {
      shown += '?';
      i += length == 0 ? 1 : length;
    } else {
      shown.append(text.substr(i, length));
      i += length;
    }
  }
  return shown;
}

std::string progress_line(std::string_view label, double fraction,
                          double elapsed, int columns) {
  const std::string prefix = "tabfunc: ";
  std::string shown = printable(label);
  if (shown.size() > max_label_length) {
    shown = printable(label.substr(0, max_label_length)) + "...";
  }
  std::string state;
  elapsed = std::max(elapsed, 0.0);
  if (!(fraction >= 0)) {
    state = clock_text(elapsed) + " so far";
  } else {
    fraction = std::min(fraction, 1.0);
    // Rounded down: 100% only once the work is all done.
    state =
        std::to_string(static_cast<int>(std::floor(fraction * 100))) + "% done";
    // The work goes at an even pace: the rest takes what the done part took,
    // scaled.
    if (fraction > 0) {
      state += ", " + clock_text(elapsed * (1 - fraction) / fraction) + " left";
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
  const std::string text = prefix + shown + ": " + state;
  return progress_erase + std::string(first_characters(text, width));
}

progress_monitor::progress_monitor(work_signals& signals,
                                   std::ostream* terminal, std::string label,
                                   console_terminal* console)
    : signals_(signals),
      terminal_(terminal),
      label_(std::move(label)),
      console_(console),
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
  *terminal_ << progress_line(label_, fraction_done, now - start_, columns)
             << '\r' << std::flush;
  drawn_ = true;
  next_draw_ = now + redraw_time;
  return true;
}
