/*
 * Checks the text of the progress line and when a monitor draws, redraws and erases it. The line
 * tests call progress_line directly and compare whole strings, while the monitor tests poll
 * keep_going against a fake clock, with output going to a string stream. Time passes only when
 * that clock is read, so poll counts stand for exact moments and no test sleeps. Monitors live in
 * inner blocks because their destruction erases the line and releases the typing, and the checks
 * after the block look at the result.
 */
#include "main/progress.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "platform/interrupt.h"

namespace {

TEST(ProgressLine, ShowsThePartDoneAndTheTimeLeft) {
  // progress_line puts this sequence before its text, so the expected strings leave it out and the
  // width check subtracts its length.
  const std::string erase = progress_erase;
  const std::string long_label(45, 'n');
  // Exactly 40 characters is the longest label shown whole; the 45 above goes past that limit and
  // gets the dots.
  const std::string longest_label(40, 'n');
  // Distinct letters show which 40 characters are kept, where a run of one letter would only show
  // how many.
  const std::string alphabet =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  struct {
    const char* name;
    std::string label;
    double fraction;
    double elapsed;
    // The time left is elapsed * (1 - fraction) / fraction: 10 s at 0.25 leaves 30 s, and 100 s at
    // 0.01 leaves 9900 s, shown as 2:45:00.
    std::string line;
  } cases[] = {
      {"a quarter", "fit", 0.25, 10, "tabfunc: fit: 25% done, 0:30 left"},
      {"rounded down, never 100% early", "fit", 0.9999, 59.4,
       "tabfunc: fit: 99% done, 0:00 left"},
      {"all done", "fit", 1, 12, "tabfunc: fit: 100% done, 0:00 left"},
      {"beyond the end counts as done", "a.txt", 1.5, 3,
       "tabfunc: a.txt: 100% done, 0:00 left"},
      {"nothing done yet has no estimate", "fit", 0, 2,
       "tabfunc: fit: 0% done"},
      {"an hour and more", "fit", 0.01, 100,
       "tabfunc: fit: 1% done, 2:45:00 left"},
      {"seconds rounded to the nearest", "fit", 0.5, 89.6,
       "tabfunc: fit: 50% done, 1:30 left"},
      {"unknown total", "pipe", -1, 65.2, "tabfunc: pipe: 1:05 so far"},
      {"ten seconds", "pipe", -1, 10, "tabfunc: pipe: 0:10 so far"},
      {"long label cut", long_label, 0.5, 4,
       "tabfunc: " + std::string(40, 'n') + "...: 50% done, 0:04 left"},
      {"label of the longest length kept whole", longest_label, 0.5, 4,
       "tabfunc: " + longest_label + ": 50% done, 0:04 left"},
      {"long label cut after its first 40 characters", alphabet, -1, 4,
       "tabfunc: " + alphabet.substr(0, 40) + "...: 0:04 so far"},
      {"control characters of a name shown as ?", "f\x1b[31m\a\x7f", -1, 3,
       "tabfunc: f?[31m??: 0:03 so far"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string line = progress_line(c.label, c.fraction, c.elapsed);
    EXPECT_EQ(line, erase + c.line);
    // One line that never wraps on an 80-column terminal.
    EXPECT_LE(line.size() - erase.size(), 80u);
  }
}

// A clock that moves on by `step` seconds each time it is read.
class stepping_clock : public work_signals {
 public:
  explicit stepping_clock(double step) : step_(step) {}
  void start_listening() override {}
  void stop_listening() override {}
  bool interrupted() override { return stop_; }
  // Steps before returning, so with a step of 0.125 the first reading is 100.125.
  double seconds() override { return now_ += step_; }

  bool stop_ = false;

 private:
  double step_;
  // Starts away from zero, so a monitor has to measure from its own first reading rather than take
  // the clock's value as the elapsed time.
  double now_ = 100;
};

// The timing counts on one clock reading when the monitor is made and one in each poll; a further
// reading in either place would shift every expected time.
TEST(ProgressMonitor, DrawsAfterTheFirstSecondAFewTimesASecondAndErases) {
  // Steps of 1/8 s keep the times exact.
  stepping_clock clock(0.125);
  std::ostringstream terminal;
  {
    progress_monitor monitor(clock, &terminal, "fit");
    // The i-th poll comes i/8 s after the start.
    for (int i = 1; i <= 7; ++i) EXPECT_TRUE(monitor.keep_going(i / 100.0));
    // Seven polls reach only 0.875 s, still short of the first second.
    EXPECT_EQ(terminal.str(), "");
    // Drawn at 1 s, then every 0.25 s.
    for (int i = 8; i <= 12; ++i) EXPECT_TRUE(monitor.keep_going(i / 100.0));
  }
  // The cursor waits at the start of the line.
  EXPECT_EQ(terminal.str(), progress_line("fit", 8 / 100.0, 1.0) + "\r" +
                                progress_line("fit", 10 / 100.0, 1.25) + "\r" +
                                progress_line("fit", 12 / 100.0, 1.5) + "\r" +
                                progress_erase);
}

TEST(ProgressLine, FitsInTheWidthOfTheWindow) {
  const std::string erase = progress_erase;
  struct width_case {
    const char* name;
    std::string label;
    // Text gets one column less than the window: 36 columns give a line of 35, and 20 give 19. A
    // single column still shows one character, and 0 means no limit is known. Width is counted in
    // characters, not bytes: the last case fills 11 columns with 12 bytes.
    int columns;
    std::string line;
  } cases[] = {
      {"wide enough", "fit", 40, "tabfunc: fit: 50% done, 0:04 left"},
      {"the label gives way first", "product.txt", 36,
       "tabfunc: pr...: 50% done, 0:04 left"},
      {"then the line is cut", "fit", 20, "tabfunc: fit: 50% d"},
      {"one column", "fit", 1, "t"},
      {"unknown width", "fit", 0, "tabfunc: fit: 50% done, 0:04 left"},
      {"a character is not split", "\xC3\xA9t\xC3\xA9.txt", 12,
       "tabfunc: \xC3\xA9t"},
  };
  for (const width_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(progress_line(c.label, 0.5, 4, c.columns), erase + c.line);
  }
}

// At the line editor's terminal the numbers outlast the words.
TEST(ProgressLine, KeepsTheNumbersWhereWordsGiveWay) {
  const std::string erase = progress_erase;
  struct width_case {
    const char* name;
    double fraction;
    // The last column stays free here too, so the 19 characters of "50% done, 0:04 left" need 20
    // columns. At 4 columns even "50% 0:04" is too long and is cut to its first three characters.
    int columns;
    std::string line;
  } cases[] = {
      {"wide enough: as ever", 0.5, 80, "tabfunc: fit: 50% done, 0:04 left"},
      {"the name gives way", 0.5, 20, "50% done, 0:04 left"},
      {"then done", 0.5, 15, "50%, 0:04 left"},
      {"then left", 0.5, 9, "50% 0:04"},
      {"the time so far", -1, 8, "0:04"},
      {"nothing done yet", 0, 5, "0%"},
      {"too narrow even for the numbers: cut", 0.5, 4, "50%"},
  };
  for (const width_case& c : cases) {
    SCOPED_TRACE(c.name);
    // The final argument selects this shortening, which drops words before numbers; the calls
    // without it cut the line from its end.
    EXPECT_EQ(progress_line("fit", c.fraction, 4, c.columns, true),
              erase + c.line);
  }
}

// A window whose width a test sets, and that counts holds of the typing.
class scripted_terminal : public console_terminal {
 public:
  bool reads_stop_on_interrupt() override { return false; }
  int columns() override { return columns_; }
  void hold_typing() override { ++holds_; }
  void release_typing() override { ++releases_; }

  int columns_ = 80;
  int holds_ = 0;
  int releases_ = 0;
};

TEST(ProgressMonitor, TakesTheWidthAtEachRedrawAndHoldsTypingWhileShown) {
  stepping_clock clock(0.125);
  scripted_terminal window;
  std::ostringstream terminal;
  {
    progress_monitor monitor(clock, &terminal, "product.txt", &window);
    for (int i = 1; i <= 8; ++i) EXPECT_TRUE(monitor.keep_going(0.5));
    EXPECT_EQ(window.holds_, 1);
    // Changed between two draws: the ninth poll, at 1.125 s, draws nothing, and the tenth, at 1.25
    // s, must pick up the new width.
    window.columns_ = 20;
    for (int i = 9; i <= 10; ++i) EXPECT_TRUE(monitor.keep_going(0.5));
    // A redraw takes no second hold, so the single release at the end balances it.
    EXPECT_EQ(window.holds_, 1);
    EXPECT_EQ(window.releases_, 0);
  }
  EXPECT_EQ(window.releases_, 1);
  EXPECT_EQ(terminal.str(), progress_line("product.txt", 0.5, 1.0, 80) + "\r" +
                                progress_line("product.txt", 0.5, 1.25, 20) +
                                "\r" + progress_erase);
  // Work too quick for a line touches neither the screen nor the typing.
  scripted_terminal quiet;
  {
    progress_monitor monitor(clock, &terminal, "fit", &quiet);
    EXPECT_TRUE(monitor.keep_going(1));
  }
  // Both counters only go up, so a sum of zero means neither call was made.
  EXPECT_EQ(quiet.holds_ + quiet.releases_, 0);
}

TEST(ProgressMonitor, StopsOnCtrlCAndDrawsNothingOffATerminal) {
  // Ten seconds a reading puts the first poll well past the drawing delay, so the null stream is
  // really put to the test.
  stepping_clock clock(10);
  {
    progress_monitor monitor(clock, nullptr, "fit");
    EXPECT_TRUE(monitor.keep_going(0.5));
    clock.stop_ = true;
    // The interrupt shows up as the return value of the next poll, which is how the working loop
    // learns that it must end.
    EXPECT_FALSE(monitor.keep_going(0.6));
  }
  std::ostringstream terminal;
  {
    // Quick work leaves the terminal untouched, erase included.
    stepping_clock quick(0.001);
    progress_monitor monitor(quick, &terminal, "fit");
    EXPECT_TRUE(monitor.keep_going(1));
  }
  EXPECT_EQ(terminal.str(), "");
}

}  // namespace
