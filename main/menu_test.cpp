#include "main/menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "platform/console_input.h"
#include "platform/interrupt.h"
#include "tests/portable_test_util.h"
#include "threads/parallel_policy.h"

#ifndef SIGHUP
// Windows has no hang-up signal; the scripted one here takes its POSIX
// number.
#define SIGHUP 1
#endif
#include "main/conversation.h"
#include "main/progress.h"
#include "platform/terminal.h"

namespace {

namespace fs = std::filesystem;

const std::string menu_text =
    "1 - Input name of file with meanings of the first function\n"
    "2 - Input name of file with meanings of the second function\n"
    "3 - Summarize functions\n"
    "4 - Multiply functions\n"
    "5 - Interpolate functions\n"
    "6 - Approximate functions\n"
    "7 - Exit\n";

// The text without the lines above the menu that tell what the slots hold,
// for tests of other lines.
std::string without_slots(const std::string& text) {
  std::istringstream lines(text);
  std::string kept;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("first: ", 0) != 0) kept += line + "\n";
  }
  return kept;
}

std::string repeat(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// Ctrl-C as a script: it comes at the `poll`-th look at the flag in the
// `stretch`-th stretch of an option's work, both counted from 1 (0: never).
// A load is one stretch; options 3 to 6 are two, the computation and the
// write. The clock moves on by `step` seconds at each reading. The signal
// is Ctrl-C, or the request to end `ending` (a signal number) when not 0.
class scripted_signals : public work_signals {
 public:
  scripted_signals(int stretch, int poll, double step = 0, int ending = 0)
      : stretch_(stretch), poll_(poll), step_(step), ending_(ending) {}
  ~scripted_signals() override { EXPECT_FALSE(listening_); }

  void start_listening() override {
    EXPECT_FALSE(listening_);
    listening_ = true;
    ++stretches_;
    polls_ = 0;
    noted_ = false;
  }
  void stop_listening() override {
    EXPECT_TRUE(listening_);
    listening_ = false;
  }
  bool interrupted() override {
    // Never asked at the menu, where Ctrl-C ends the program.
    EXPECT_TRUE(listening_);
    if (stretches_ == stretch_ && ++polls_ == poll_) noted_ = true;
    return noted_;
  }
  int ending_signal() override { return noted_ ? ending_ : 0; }
  double seconds() override { return now_ += step_; }

 private:
  int stretch_;
  int poll_;
  double step_;
  int ending_;
  double now_ = 0;
  int stretches_ = 0;
  int polls_ = 0;
  bool listening_ = false;
  bool noted_ = false;
};

// A console whose text arrives as it is read, a character at a time, as
// typing does: nothing beyond the character in hand is there yet to take.
class typed_console : public std::streambuf {
 public:
  explicit typed_console(std::string text) : text_(std::move(text)) {}

 protected:
  int_type underflow() override {
    if (next_ == text_.size()) return traits_type::eof();
    char* c = &text_[next_++];
    setg(c, c, c + 1);
    return traits_type::to_int_type(*c);
  }
  std::streamsize showmanyc() override { return 0; }

 private:
  std::string text_;
  std::size_t next_ = 0;
};

// Ctrl-C as the line editor meets it: typing a '^' makes the read that
// waits for a line end as the end of the input, with Ctrl-C noted; the next
// read goes on after it.
class ctrl_c_console : public std::streambuf, public work_signals {
 public:
  explicit ctrl_c_console(std::string typed) : typed_(std::move(typed)) {}
  ~ctrl_c_console() override { EXPECT_FALSE(listening_); }

  void start_listening() override {
    EXPECT_FALSE(listening_);
    listening_ = true;
    noted_ = false;
  }
  void stop_listening() override { listening_ = false; }
  bool interrupted() override { return noted_; }
  double seconds() override { return 0; }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (next_ == typed_.size()) return traits_type::eof();
    if (typed_[next_] == '^') {
      ++next_;
      // Ctrl-C ends the program unless the menu listens for it.
      EXPECT_TRUE(listening_);
      noted_ = true;
      return traits_type::eof();
    }
    // A line at a time, as the line editor hands them on.
    const std::size_t end = std::min(typed_.find('^', next_), typed_.size());
    char* start = &typed_[next_];
    setg(start, start, start + (end - next_));
    next_ = end;
    return traits_type::to_int_type(*gptr());
  }

 private:
  std::string typed_;
  std::size_t next_ = 0;
  bool listening_ = false;
  bool noted_ = false;
};

// A terminal whose reads stop on Ctrl-C.
class stopping_terminal : public console_terminal {
 public:
  bool reads_stop_on_interrupt() override { return true; }
  int columns() override { return 80; }
  void hold_typing() override {}
  void release_typing() override {}
};

// A console that hands on a line at a time, as the line editor does: what
// is left of the line in hand is there to take, the next line is not
// (unless `waits` is false, as from a pipe).
class line_console : public std::streambuf {
 public:
  line_console(std::vector<std::string> lines, bool waits)
      : lines_(std::move(lines)), waits_(waits) {}

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (next_ == lines_.size()) return traits_type::eof();
    std::string& line = lines_[next_++];
    setg(&line[0], &line[0], &line[0] + line.size());
    return traits_type::to_int_type(*gptr());
  }
  std::streamsize showmanyc() override {
    return !waits_ && next_ < lines_.size() ? 1 : 0;
  }

 private:
  std::vector<std::string> lines_;
  bool waits_;
  std::size_t next_ = 0;
};

// The line editor at a terminal where several lines were pasted at once:
// every line waits to be read, and each shows on the screen, after the
// prompt in force, once it is read, as libedit shows it.
class pasted_console : public std::streambuf, public conversation {
 public:
  pasted_console(std::vector<std::string> lines, std::ostream& screen)
      : lines_(std::move(lines)), screen_(screen) {}

  void ask(const std::string& prompt) override { prompt_ = prompt; }
  void showing(const std::string&) override {}
  bool mid_line() const override { return gptr() < egptr(); }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (next_ == lines_.size()) return traits_type::eof();
    std::string& line = lines_[next_++];
    screen_ << prompt_ << line;
    setg(&line[0], &line[0], &line[0] + line.size());
    return traits_type::to_int_type(*gptr());
  }
  std::streamsize showmanyc() override { return next_ < lines_.size() ? 1 : 0; }

 private:
  std::vector<std::string> lines_;
  std::ostream& screen_;
  std::string prompt_;
  std::size_t next_ = 0;
};

// The line editor's side, recorded: each prompt asked, and the latest
// screen that Ctrl-L would draw.
class recording_talk : public conversation {
 public:
  void ask(const std::string& prompt) override { asked += prompt + "|"; }
  void showing(const std::string& shown) override { screen = shown; }
  std::string asked;
  std::string screen;
};

// Runs each test in a fresh folder of its own, so that relative names such
// as the "a.txt" of "1a.txt" land there.
class Menu : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = make_temporary_folder("tabfunc-menu");
    ASSERT_FALSE(folder_.empty());
    previous_ = fs::current_path();
    fs::current_path(folder_);
  }
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(folder_);
  }

  static void write(const std::string& name, const std::string& text) {
    std::ofstream(name) << text;
  }
  static std::string read(const std::string& name) {
    std::ifstream in(name);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  }

  // Drives the menu with `input`; returns its exit status.
  int run(const std::string& input, bool is_terminal = false) {
    std::istringstream console(input);
    screen_.str("");
    errors_.str("");
    return run_menu(console, screen_, errors_, is_terminal);
  }
  int run(const std::string& input, work_signals* signals,
          bool errors_is_terminal, bool typed = false) {
    std::istringstream given(input);
    typed_console typing(input);
    std::istream console(typed ? static_cast<std::streambuf*>(&typing)
                               : given.rdbuf());
    screen_.str("");
    errors_.str("");
    return run_menu(console, screen_, errors_, false, errors_is_terminal,
                    signals);
  }

  // A table of `count` points (i, i), long enough to take several reads.
  static void write_big(const std::string& name, int count) {
    std::ofstream out(name);
    out << count << '\n';
    for (int i = 0; i < count; ++i) out << i << ' ' << i << '\n';
  }
  static int lines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }

  // Drives the menu with `input` through a console whose next read after
  // it fails with EIO; returns its exit status.
  int run_failing(const std::string& input) {
    failing_console console(input);
    std::istream in(&console);
    screen_.str("");
    errors_.str("");
    return run_menu(in, screen_, errors_, false, false, nullptr, nullptr,
                    &console);
  }

  class failing_console : public std::streambuf, public console_source {
   public:
    explicit failing_console(std::string text) : text_(std::move(text)) {
      setg(text_.data(), text_.data(), text_.data() + text_.size());
    }
    int read_error() const override { return error_; }

   protected:
    int_type underflow() override {
      error_ = EIO;
      return traits_type::eof();
    }

   private:
    std::string text_;
    int error_ = 0;
  };

  std::ostringstream screen_;
  std::ostringstream errors_;
  fs::path folder_;
  fs::path previous_;
};

TEST_F(Menu, IgnoresNumbersOutsideTheMenuAndShowsItAgain) {
  EXPECT_EQ(run("8 0 -3 +9 -2147483648 2147483647 7"), 0);
  EXPECT_EQ(screen_.str(), repeat(menu_text, 7));
  EXPECT_EQ(errors_.str(), "");
}

TEST_F(Menu, ReportsWordsThatAreNotMenuNumbersAndGoesOn) {
  // Words are quoted up to 40 characters; only a longer one is cut.
  const std::string quoted(40, 'w');
  EXPECT_EQ(
      run("abc 99999999999 -2147483649 + " + quoted + " " + quoted + "w 7"), 0);
  EXPECT_EQ(screen_.str(), repeat(menu_text, 7));
  EXPECT_EQ(errors_.str(),
            "tabfunc: abc: not a menu number\n"
            "tabfunc: 99999999999: not a menu number\n"
            "tabfunc: -2147483649: not a menu number\n"
            "tabfunc: +: not a menu number\n"
            "tabfunc: " +
                quoted +
                ": not a menu number\n"
                "tabfunc: " +
                quoted + "...: not a menu number\n");
}

TEST_F(Menu, EndsWithStatusZeroAtTheEndOfInput) {
  struct {
    const char* name;
    const char* input;
    int menus;
  } cases[] = {
      {"nothing at all", "", 1},
      {"after a number", "8", 2},
      {"where a file name is due", "1", 1},
      {"after a number that needs a result name", "3  \n", 1},
      {"inside a bad word", "xyz", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.input), 0);
    EXPECT_EQ(screen_.str(), repeat(menu_text, c.menus));
  }
}

TEST_F(Menu, TellsWhatAnOptionFoundWhenTheInputEndsBeforeItsFileName) {
  write("a.txt", "3\n0 1\n1 3\n2 5\n");
  write("seven.txt", "7\n0 1\n1 1\n2 1\n3 1\n4 1\n5 1\n6 1\n");
  write("sparse.txt", "2\n3 1\n10 1\n");
  struct {
    const char* name;
    const char* input;
    const char* errors;
  } cases[] = {
      {"no tables", "4",
       "tabfunc: product: no tables: choose options 1 and 2 first\n"},
      {"no sum", "5 \n",
       "tabfunc: interpolation: no sum to interpolate: "
       "choose option 3 first\n"},
      {"a warning", "1 seven.txt 2 sparse.txt 3",
       "tabfunc: sparse.txt: the sum and the product expect whole-number "
       "abscissae one apart\n"
       "tabfunc: sum: result cut short at 2 of 4 points\n"},
      {"a result without a warning", "1 a.txt 2 a.txt 3", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.input), 0);
    EXPECT_EQ(errors_.str(), c.errors);
  }
}

TEST_F(Menu, EndsWithStatusOneWhenReadingTheConsoleFails) {
  write("a.txt", "3\n0 1\n1 3\n2 5\n");
  const std::string failed = "tabfunc: standard input: Input/output error\n";
  struct {
    const char* name;
    const char* input;
    std::string errors;
    bool written;
  } cases[] = {
      {"at the menu, after a write", "1 a.txt 2 a.txt 3 s.txt ", failed, true},
      {"in a menu number", "1 a.txt 2 a.txt 3 s.txt 3", failed, true},
      // A name the failure cut short is neither loaded nor written.
      {"in a table's name", "1 a.t", failed, false},
      {"in a result's name", "1 a.txt 2 a.txt 3 s.t", failed, false},
      {"at a file name, after the option's diagnostic", "1 a.txt 3 ",
       "tabfunc: sum: no second table: choose option 2 first\n" + failed,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove("s.txt");
    EXPECT_EQ(run_failing(c.input), 1);
    EXPECT_EQ(errors_.str(), c.errors);
    EXPECT_EQ(fs::exists("s.txt"), c.written);
    EXPECT_FALSE(fs::exists("s.t"));
  }
}

TEST_F(Menu, ReadsTheFileNameFromTheSameStreamInAnyLayout) {
  write("a.txt", "3\n0 1\n1 3\n2 5\n");
  write("b.txt", "3 0 10 1 20 2 30");
  for (const char* input :
       {"1a.txt 2b.txt 3s.txt 7", "1 a.txt\n2\nb.txt\n3\ns.txt\n7\n",
        "\t1\n\n a.txt 2 b.txt 3 s.txt 7"}) {
    SCOPED_TRACE(input);
    fs::remove("s.txt");
    EXPECT_EQ(run(input), 0);
    EXPECT_EQ(read("s.txt"), "0 11\n1 23\n2 35\n");
    EXPECT_EQ(errors_.str(), "");
  }
}

TEST_F(Menu, WritesEveryResultOfAFullSession) {
  write("a.txt", "3\n0 1\n1 3\n2 5\n");
  write("b.txt", "3\n0 2\n1 2\n2 2\n");
  EXPECT_EQ(run("1 a.txt 2 b.txt 3 s.txt 4 p.txt 5 i.txt 6 f.txt 7"), 0);
  EXPECT_EQ(errors_.str(), "");
  EXPECT_EQ(read("s.txt"), "0 3\n1 5\n2 7\n");
  EXPECT_EQ(read("p.txt"), "0 2\n1 6\n2 10\n");
  EXPECT_EQ(read("i.txt"), "0 3\n0.5 4\n1 5\n1.5 6\n2 7\n");
  EXPECT_EQ(read("f.txt"), "0 2\n1 6\n2 10\n");
}

TEST_F(Menu, OptionsFiveAndSixWorkOnTheLatestResults) {
  write("a.txt", "3\n0 1\n1 3\n2 5\n");
  write("b.txt", "3\n0 2\n1 2\n2 2\n");
  write("c.txt", "3\n0 0\n1 1\n2 0\n");
  // The product is taken again after a new load, and the fit follows it;
  // the sum stays that of the first pair.
  EXPECT_EQ(run("1 a.txt 2 b.txt 3 s.txt 4 p.txt 2 c.txt 4 p.txt 5 i.txt "
                "6 f.txt 7"),
            0);
  EXPECT_EQ(read("p.txt"), "0 0\n1 3\n2 0\n");
  EXPECT_EQ(read("f.txt"), "0 1\n1 1\n2 1\n");
  EXPECT_EQ(read("i.txt"), "0 3\n0.5 4\n1 5\n1.5 6\n2 7\n");
}

TEST_F(Menu, AnOptionWithoutItsOperandsWritesNothingAndKeepsInSync) {
  write("a.txt", "3\n0 1\n1 3\n2 5\n");
  struct {
    const char* name;
    const char* input;
    const char* diagnostic;
  } cases[] = {
      {"sum without tables", "3 out.txt 7",
       "tabfunc: out.txt: no tables: choose options 1 and 2 first\n"},
      {"product without the second", "1 a.txt 4 out.txt 7",
       "tabfunc: out.txt: no second table: choose option 2 first\n"},
      {"sum without the first", "2 a.txt 3 out.txt 7",
       "tabfunc: out.txt: no first table: choose option 1 first\n"},
      {"interpolation without a sum", "5 out.txt 7",
       "tabfunc: out.txt: no sum to interpolate: choose option 3 first\n"},
      {"fit without a product", "6 out.txt 7",
       "tabfunc: out.txt: no product to approximate: choose option 4 "
       "first\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.input), 0);
    EXPECT_EQ(errors_.str(), c.diagnostic);
    EXPECT_FALSE(fs::exists("out.txt"));
  }
}

TEST_F(Menu, AFailedLoadKeepsTheTableItReplaces) {
  write("a.txt", "3\n0 1\n1 3\n2 5\n");
  write("bad.txt", "3\n0 1\n1 x\n");
  fs::create_directory("folder");
  EXPECT_EQ(run("1 a.txt 2 a.txt 1 missing.txt 1 bad.txt 2 folder 3 s.txt 7"),
            0);
  EXPECT_EQ(read("s.txt"), "0 2\n1 6\n2 10\n");
  const std::string errors = errors_.str();
  EXPECT_NE(errors.find("tabfunc: missing.txt: No such file or directory\n"),
            std::string::npos);
  EXPECT_NE(errors.find("tabfunc: bad.txt: "), std::string::npos);
  EXPECT_NE(errors.find("tabfunc: folder: Is a directory\n"),
            std::string::npos);
}

TEST_F(Menu, ReportsAFailedWriteAndKeepsTheResult) {
  write("a.txt", "3\n0 1\n1 3\n2 5\n");
  fs::create_directory("folder");
#ifdef _WIN32
  // Windows has no device that is always full.
  const std::string full_disk;
  const std::string full_disk_error;
#else
  // Left out where no device node can be made.
  const bool full = make_full_device("full");
  const std::string full_disk = full ? "3 full " : "";
  const std::string full_disk_error =
      full ? "tabfunc: full: No space left on device\n" : "";
#endif
  EXPECT_EQ(run("1 a.txt 2 a.txt 3 no/such/folder/s.txt 3 folder " + full_disk +
                "5 i.txt 7"),
            0);
  EXPECT_EQ(errors_.str(),
            "tabfunc: no/such/folder/s.txt: No such file or directory\n"
            "tabfunc: folder: Is a directory\n" +
                full_disk_error);
  // The sum was kept although none of its writes succeeded.
  EXPECT_EQ(read("i.txt"), "0 2\n0.5 4\n1 6\n1.5 8\n2 10\n");
}

TEST_F(Menu, HandsAFileNameOfAnyLengthToTheFileSystem) {
  write("a.txt", "3\n0 1\n1 3\n2 5\n");
  // Longer than any limit but the file system's own.
  const std::string long_name(150, 'n');
  const std::string too_long(300, 'n');
  // Longer than any system takes: not even held whole.
  const std::string huge(100000, 'n');
  const std::string quoted = std::string(40, 'n') + "...";
  // The system's words for it.
  const std::string too_long_reason = std::strerror(ENAMETOOLONG);
  EXPECT_EQ(run("1 a.txt 2 a.txt 3 " + long_name + " 3 " + huge + " 7"), 0);
  EXPECT_EQ(errors_.str(),
            "tabfunc: " + quoted + ": " + too_long_reason + "\n");
  EXPECT_EQ(read(long_name), "0 2\n1 6\n2 10\n");
#ifndef _WIN32
  // The file system's reason, for a name component past its limit.
  EXPECT_EQ(run("1 " + too_long + " 7"), 0);
  EXPECT_EQ(errors_.str(), "tabfunc: " + too_long + ": File name too long\n");
#endif
  // A second diagnostic of the same option names the cut name too, not the
  // file of its first characters.
  write("seven.txt", "7\n0 1\n1 1\n2 1\n3 1\n4 1\n5 1\n6 1\n");
  write("sparse.txt", "2\n3 1\n10 1\n");
  EXPECT_EQ(run("1 seven.txt 2 sparse.txt 3 " + huge + " 7"), 0);
  EXPECT_EQ(errors_.str(),
            "tabfunc: sparse.txt: the sum and the product "
            "expect whole-number abscissae one apart\n"
            "tabfunc: " +
                quoted + ": " + too_long_reason + "\ntabfunc: " + quoted +
                ": result cut short at 2 of 4 points\n");
  EXPECT_FALSE(fs::exists(std::string(40, 'n')));
}

TEST_F(Menu, RefusesAFileNameThatHoldsANulCharacter) {
  write("a.txt", "3\n0 1\n1 3\n2 5\n");
  using namespace std::string_literals;
  // The part before the NUL names a file that would be read or written.
  EXPECT_EQ(run("1 a.txt 2 a.txt\0x 3 a.txt\0x 7"s), 0);
  EXPECT_EQ(errors_.str(),
            "tabfunc: a.txt?x: file name holds a NUL character\n"
            "tabfunc: a.txt?x: file name holds a NUL character\n");
  EXPECT_EQ(read("a.txt"), "3\n0 1\n1 3\n2 5\n");
}

TEST_F(Menu, ClearsOnlyAMenuThatWaitsAndShowsEveryDiagnosticSinceTheLastWait) {
  const std::string clear = "\x1b[H\x1b[2J";
  const std::string missing =
      "tabfunc: missing.txt: No such file or directory\n";
  const std::string gone = "tabfunc: gone.txt: No such file or directory\n";
  struct clear_case {
    const char* name;
    std::vector<std::string> lines;
    std::string shown;
  } cases[] = {
      // Typed a word at a time: every menu waits.
      {"typed",
       {"1 missing.txt\n", "2 gone.txt\n", "7\n"},
       clear + menu_text + clear + missing + menu_text + clear + gone +
           menu_text},
      // Pasted on one line: the menu between the two options does not wait
      // and is not cleared; the one that waits shows both diagnostics.
      {"pasted",
       {"1 missing.txt 2 gone.txt\n", "7\n"},
       clear + menu_text + missing + menu_text + clear + missing + gone +
           menu_text},
      // A pipe: nothing ever waits, nothing is cleared.
      {"piped",
       {"1 missing.txt 2 gone.txt 7"},
       menu_text + missing + menu_text + gone + menu_text},
  };
  for (const clear_case& c : cases) {
    SCOPED_TRACE(c.name);
    line_console typed(c.lines, c.lines.size() > 1);
    std::istream console(&typed);
    // Standard output and error are one stream here, as on a terminal.
    std::ostringstream terminal;
    EXPECT_EQ(run_menu(console, terminal, terminal, true), 0);
    EXPECT_EQ(terminal.str(), c.shown);
  }
}

// Lines pasted at once at the line editor: each shows after its own
// prompt, below what the line before it did.
TEST_F(Menu, ShowsEachPastedLineAfterItsPromptBelowWhatTheLineBeforeDid) {
  // The counts of the fit's looks at Ctrl-C rest on the serial paths.
  const parallel_policy::forced_path serial(parallel_policy::path::serial);
  write("a.txt", "3\n0 1\n1 3\n2 5\n");
  write("b.txt", "4\n1 2\n2 2\n3 2\n4 2\n");
  struct {
    const char* name;
    std::vector<std::string> lines;
    int stretch;  // Ctrl-C at the second look of this stretch (0: none)
    std::string shown;
  } cases[] = {
      {"names on their lines and on their own, an answer typed ahead",
       {"1 a.txt\n", "2\n", "b.txt\n", "4 p.txt\n", "1 missing.txt\n", "3\n",
        "s.txt\n", "3 a.txt\n", "y\n", "7\n"},
       0,
       "choice: 1 a.txt\n"
       "loaded a.txt: 3 points\n"
       "choice: 2\n"
       "second table: b.txt\n"
       "loaded b.txt: 4 points\n"
       "choice: 4 p.txt\n"
       "wrote p.txt: 2 points\n"
       "choice: 1 missing.txt\n"
       "tabfunc: missing.txt: No such file or directory\n"
       "choice: 3\n"
       "sum to: s.txt\n"
       "wrote s.txt: 2 points\n"
       "choice: 3 a.txt\n"
       "tabfunc: a.txt: not written: it holds the first table\n"
       "choice: y\n"
       "tabfunc: y: not a menu number; choose 1 to 7; 7 ends tabfunc\n"
       "choice: 7\n"},
      // The name of a fit abandoned by Ctrl-C is taken, after its prompt.
      {"the name of an abandoned fit",
       {"1 a.txt\n", "2 b.txt\n", "4 p.txt\n", "6\n", "f.txt\n", "7\n"},
       5,
       "choice: 1 a.txt\n"
       "loaded a.txt: 3 points\n"
       "choice: 2 b.txt\n"
       "loaded b.txt: 4 points\n"
       "choice: 4 p.txt\n"
       "wrote p.txt: 2 points\n"
       "choice: 6\n"
       "line to: f.txt\n"
       "tabfunc: f.txt: interrupted\n"
       "choice: 7\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream terminal;
    pasted_console pasted(c.lines, terminal);
    std::istream console(&pasted);
    scripted_signals signals(c.stretch, 2);
    EXPECT_EQ(run_menu(console, terminal, terminal, true, true, &signals,
                       nullptr, nullptr, &pasted),
              0);
    // Nothing waited: no menu was cleared.
    EXPECT_EQ(terminal.str().find('\x1b'), std::string::npos);
    std::istringstream lines(without_slots(terminal.str()));
    std::string shown;
    for (std::string line; std::getline(lines, line);) {
      if (menu_text.find(line + "\n") == std::string::npos) {
        shown += line + "\n";
      }
    }
    EXPECT_EQ(shown, c.shown);
    EXPECT_FALSE(fs::exists("f.txt"));
  }
}

TEST_F(Menu, ShowsTheLatestDiagnosticsAndCountsTheRest) {
  std::string pasted;
  std::string latest;
  for (int i = 1; i <= 25; ++i) {
    pasted += "w" + std::to_string(i) + " ";
    if (i > 5)
      latest += "tabfunc: w" + std::to_string(i) + ": not a menu number\n";
  }
  line_console typed({pasted + "\n", "7\n"}, true);
  std::istream console(&typed);
  std::ostringstream terminal;
  EXPECT_EQ(run_menu(console, terminal, terminal, true), 0);
  const std::string shown = terminal.str();
  const std::string clear = "\x1b[H\x1b[2J";
  const std::size_t last = shown.rfind(clear);
  ASSERT_NE(last, std::string::npos);
  EXPECT_EQ(shown.substr(last),
            clear + "tabfunc: diagnostics: 5 earlier ones left out\n" + latest +
                menu_text);
}

TEST_F(Menu, TalksToAPersonAtATerminalOnly) {
  write("a.txt", "3\n0 1\n1 3\n2 5\n");
  write("one.txt", "1\n0 1\n");
  write("r.txt", "0 24\n1 38.5\n");
  for (bool errors_is_terminal : {true, false}) {
    SCOPED_TRACE(errors_is_terminal);
    line_console typed(
        {"1 a.txt\n", "2\n", "one.txt\n", "3\n", "s.txt\n",
         "4 p.txt 5 i.txt 6 f.txt quit\n", "Help\n", "x\n", "1 r.txt\n", "7\n"},
        true);
    std::istream console(&typed);
    recording_talk talk;
    screen_.str("");
    errors_.str("");
    EXPECT_EQ(run_menu(console, screen_, errors_, false, errors_is_terminal,
                       nullptr, nullptr, nullptr, &talk),
              0);
    EXPECT_EQ(talk.asked,
              "choice: |first table: |choice: |second table: |choice: |"
              "sum to: |choice: |product to: |choice: |interpolated sum to: |"
              "choice: |line to: |choice: |choice: |choice: |choice: |"
              "first table: |choice: |");
    // Ctrl-L draws the diagnostics and the menu that are on the screen.
    EXPECT_EQ(without_slots(talk.screen),
              "tabfunc: r.txt: looks like a result file (x y "
              "lines, no point count); a table file starts with "
              "its point count\n" +
                  menu_text);
    const std::string hints =
        "tabfunc: quit: not a menu number; 7 (or Ctrl-D) ends tabfunc\n"
        "tabfunc: Help: not a menu number; choose 1 to 7 as listed (man "
        "tabfunc tells more); 7 ends tabfunc\n"
        "tabfunc: x: not a menu number; choose 1 to 7; 7 ends tabfunc\n"
        "tabfunc: r.txt: looks like a result file (x y lines, no point "
        "count); a table file starts with its point count\n";
    // Standard error in a file keeps what it has always been told.
    const std::string plain =
        "tabfunc: quit: not a menu number\n"
        "tabfunc: Help: not a menu number\n"
        "tabfunc: x: not a menu number\n"
        "tabfunc: r.txt: looks like a result file (x y lines, no point "
        "count); a table file starts with its point count\n";
    EXPECT_EQ(without_slots(errors_.str()),
              errors_is_terminal ? "loaded a.txt: 3 points\n"
                                   "loaded one.txt: 1 point\n"
                                   "wrote s.txt: 1 point\n"
                                   "wrote p.txt: 1 point\n"
                                   "wrote i.txt: 1 point\n"
                                   "wrote f.txt: 1 point; y = nan\u00b7x + "
                                   "nan\n" +
                                       hints
                                 : plain);
    if (!errors_is_terminal) {
      EXPECT_EQ(errors_.str(), plain);
    }
  }
}

// At the terminal the person typing is asked before a result replaces a
// table file of the run or makes a file named like a menu number, told of
// numbers outside the menu and of options that cannot run before a name
// is asked, and told what Ctrl-D left undone. Each line is typed after the
// prompt before it.
TEST_F(Menu, CatchesMistakesAtTheTerminalBeforeTheyCost) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::string asked;   // the last prompts
    std::string errors;  // without the lines of what the slots hold
    const char* file;    // and what it holds afterwards ("": none)
    std::string holds;
  } cases[] = {
      {"a table file replaced, confirmed, by another path",
       {"1 a.txt\n", "2 b.txt\n", "3 ./a.txt\n", "y\n", "7\n"},
       "sum to: |./a.txt holds the first table: replace it? [y/N] |choice: |",
       "loaded a.txt: 3 points\nloaded b.txt: 4 points\n"
       "wrote ./a.txt: 2 points\n",
       "a.txt",
       "1 5\n2 7\n"},
      {"a table file kept, and the sum with it",
       {"1 a.txt\n", "2 b.txt\n", "3 a.txt\n", "\n", "5 i.txt\n", "7\n"},
       "interpolated sum to: |choice: |",
       "loaded a.txt: 3 points\nloaded b.txt: 4 points\n"
       "tabfunc: a.txt: not written\nwrote i.txt: 3 points\n",
       "a.txt",
       "3\n0 1\n1 3\n2 5\n"},
      {"an answer cannot be typed ahead",
       {"1 a.txt\n", "2 b.txt\n", "3 a.txt y\n", "7\n"},
       "sum to: |choice: |choice: |",
       "loaded a.txt: 3 points\nloaded b.txt: 4 points\n"
       "tabfunc: a.txt: not written: it holds the first table\n"
       "tabfunc: y: not a menu number; choose 1 to 7; 7 ends tabfunc\n",
       "a.txt",
       "3\n0 1\n1 3\n2 5\n"},
      {"both tables from one file, then neither",
       {"1 b.txt\n", "2 b.txt\n", "3 b.txt\n", "n\n", "1 a.txt\n", "2 a.txt\n",
        "4 b.txt\n", "n\n", "7\n"},
       "sum to: |b.txt holds the first and the second table: replace it? "
       "[y/N] |choice: |first table: |choice: |second table: |choice: |"
       "product to: |b.txt holds a table loaded earlier: replace it? [y/N] |"
       "choice: |",
       "loaded b.txt: 4 points\nloaded b.txt: 4 points\n"
       "tabfunc: b.txt: not written\nloaded a.txt: 3 points\n"
       "loaded a.txt: 3 points\ntabfunc: b.txt: not written\n",
       "b.txt",
       "4\n1 2\n2 2\n3 2\n4 2\n"},
      {"a menu number for a result file",
       {"1 a.txt\n", "2 b.txt\n", "3\n", "7\n", "y\n", "7\n"},
       "sum to: |write the sum to a new file named \"7\"? [y/N] |choice: |",
       "loaded a.txt: 3 points\nloaded b.txt: 4 points\nwrote 7: 2 points\n",
       "7",
       "1 5\n2 7\n"},
      {"a menu number for a table file",
       {"1\n", "2\n", "7\n"},
       "first table: |choice: |",
       "tabfunc: 2: no such file; the option asks for a file name (Ctrl-C "
       "cancels it)\n",
       "",
       ""},
      {"numbers outside the menu",
       {"8\n", "0\n", "-3\n", "7\n"},
       "choice: |choice: |",
       "tabfunc: 8: choose 1 to 7; 7 ends tabfunc\n"
       "tabfunc: 0: choose 1 to 7; 7 ends tabfunc\n"
       "tabfunc: -3: choose 1 to 7; 7 ends tabfunc\n",
       "",
       ""},
      // Cut where any quoted word is, and said to be.
      {"a long number outside the menu",
       {std::string(45, '0') + "8\n", "7\n"},
       "choice: |",
       "tabfunc: " + std::string(40, '0') +
           "...: choose 1 to 7; 7 ends tabfunc\n",
       "",
       ""},
      {"options that cannot run ask for no name",
       {"3\n", "5 i.txt\n", "7\n"},
       "choice: |choice: |",
       "tabfunc: sum: no tables: choose options 1 and 2 first\n"
       "tabfunc: i.txt: no sum to interpolate: choose option 3 first\n",
       "i.txt",
       ""},
      {"the end of input at a question",
       {"1 a.txt\n", "2 b.txt\n", "3 a.txt\n"},
       "sum to: |a.txt holds the first table: replace it? [y/N] |",
       "loaded a.txt: 3 points\nloaded b.txt: 4 points\n"
       "tabfunc: a.txt: not written: end of input\n",
       "a.txt",
       "3\n0 1\n1 3\n2 5\n"},
      {"the end of input at a result's name",
       {"1 a.txt\n", "2 b.txt\n", "3\n"},
       "choice: |sum to: |",
       "loaded a.txt: 3 points\nloaded b.txt: 4 points\n"
       "tabfunc: sum: not written: end of input\n",
       "",
       ""},
      {"the end of input at a table's name",
       {"1\n"},
       "choice: |first table: |",
       "tabfunc: first: not loaded: end of input\n",
       "",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
      fs::remove_all(entry.path());
    }
    write("a.txt", "3\n0 1\n1 3\n2 5\n");
    write("b.txt", "4\n1 2\n2 2\n3 2\n4 2\n");
    line_console typed(c.lines, true);
    std::istream console(&typed);
    recording_talk talk;
    screen_.str("");
    errors_.str("");
    EXPECT_EQ(run_menu(console, screen_, errors_, false, true, nullptr, nullptr,
                       nullptr, &talk),
              0);
    const std::size_t tail = std::min(talk.asked.size(), c.asked.size());
    EXPECT_EQ(talk.asked.substr(talk.asked.size() - tail), c.asked);
    EXPECT_EQ(without_slots(errors_.str()), c.errors);
    if (std::string(c.file).empty()) {
      EXPECT_FALSE(fs::exists("7"));
    } else if (c.holds.empty()) {
      EXPECT_FALSE(fs::exists(c.file));
    } else {
      EXPECT_EQ(read(c.file), c.holds);
    }
  }
}

// Above the menu at the terminal: what the slots hold, once any holds a
// table. The line written by option 6 is told; tables that share no grid
// point are told with their ranges, through a pipe too.
TEST_F(Menu, ShowsWhatTheSlotsHoldAndTheLineWritten) {
  write("d.txt", "3\n0 -1\n1 1\n2 3\n");
  write("ones.txt", "3\n1 1\n2 1\n3 1\n");
  write("half.txt", "3\n0.5 1\n1.5 1\n2.5 1\n");
  line_console typed({"1 d.txt\n", "2 ones.txt\n", "4 p.txt\n", "6 l.txt\n",
                      "1 half.txt\n", "3 s.txt\n", "7\n"},
                     true);
  std::istream console(&typed);
  recording_talk talk;
  EXPECT_EQ(run_menu(console, screen_, errors_, false, true, nullptr, nullptr,
                     nullptr, &talk),
            0);
  const std::string ranges =
      "tabfunc: s.txt: no common grid point: first table x 0.5 to 2.5, "
      "second table x 1 to 3\n";
  EXPECT_EQ(
      errors_.str(),
      "loaded d.txt: 3 points\n"
      "first: d.txt, 3 points, x 0\u20262 \u00b7 second: none \u00b7 sum: "
      "none \u00b7 product: none\n"
      "loaded ones.txt: 3 points\n"
      "first: d.txt, 3 points, x 0\u20262 \u00b7 second: ones.txt, 3 points, "
      "x 1\u20263 \u00b7 sum: none \u00b7 product: none\n"
      "wrote p.txt: 2 points\n"
      "first: d.txt, 3 points, x 0\u20262 \u00b7 second: ones.txt, 3 points, "
      "x 1\u20263 \u00b7 sum: none \u00b7 product: 2 points\n"
      "wrote l.txt: 2 points; y = 2\u00b7x \u2212 1\n"
      "first: d.txt, 3 points, x 0\u20262 \u00b7 second: ones.txt, 3 points, "
      "x 1\u20263 \u00b7 sum: none \u00b7 product: 2 points\n"
      "tabfunc: half.txt: the sum and the product expect whole-number "
      "abscissae one apart\n"
      "loaded half.txt: 3 points\n"
      "first: half.txt, 3 points, x 0.5\u20262.5 \u00b7 second: ones.txt, 3 "
      "points, x 1\u20263 \u00b7 sum: none \u00b7 product: 2 points\n" +
          ranges +
          "first: half.txt, 3 points, x 0.5\u20262.5 \u00b7 second: ones.txt, "
          "3 points, x 1\u20263 \u00b7 sum: none \u00b7 product: 2 points\n");
  // Through a pipe, only the ranges are new.
  EXPECT_EQ(run("1 half.txt 2 ones.txt 3 s.txt 7"), 0);
  EXPECT_EQ(errors_.str(),
            "tabfunc: half.txt: the sum and the product expect whole-number "
            "abscissae one apart\n" +
                ranges);
}

TEST_F(Menu, HintsWhatATableFileLooksLikeWhenALoadFails) {
  write("result.txt", "2 24\n3 38.5\n4 54\n");
  write("zero.txt", "0 24\n1 38.5\n");
  write("many.txt", "100 24\n101 38.5\n");
  write("comma.txt", "3\n0,5 1\n1 3\n2 5\n");
  write("csv.txt", "3\n0,1\n1,3\n2,5\n");
  write("header.txt", "x y\n0 1\n1 3\n");
  EXPECT_EQ(run("1 result.txt 1 zero.txt 2 many.txt 1 comma.txt 1 csv.txt "
                "2 header.txt 7"),
            0);
  const std::string result =
      ": looks like a result file (x y lines, no point count); a table file "
      "starts with its point count\n";
  EXPECT_EQ(errors_.str(),
            // Read with a warning: the reader's words, which say it.
            "tabfunc: result.txt: 1 more number follows the 2 announced "
            "points; a result file has no count line\n"
            "tabfunc: zero.txt" +
                result + "tabfunc: many.txt" + result +
                "tabfunc: comma.txt: \"0,5\" is not a number; numbers take a "
                "decimal point, not a comma\n"
                "tabfunc: csv.txt: \"0,1\" is not a number; numbers are "
                "separated by spaces, not commas\n"
                "tabfunc: header.txt: point count \"x\" is not a whole "
                "number; a table file starts with its point count, with no "
                "header line\n");
}

TEST_F(Menu, CtrlCAtTheMenuDropsTheLineAndKeepsTheTables) {
  write("a.txt", "3\n0 1\n1 3\n2 5\n");
  // Twice at the menu, after both tables are loaded.
  ctrl_c_console typed("1 a.txt\n2 a.txt\n^^3 s.txt\n7\n");
  std::istream console(&typed);
  stopping_terminal terminal;
  recording_talk talk;
  EXPECT_EQ(run_menu(console, screen_, errors_, false, true, &typed, &terminal,
                     nullptr, &talk),
            0);
  // Told once how to end the program.
  EXPECT_EQ(without_slots(errors_.str()),
            "loaded a.txt: 3 points\n"
            "loaded a.txt: 3 points\n"
            "tabfunc: interrupted: 7 or Ctrl-D ends tabfunc\n"
            "wrote s.txt: 3 points\n");
  EXPECT_EQ(read("s.txt"), "0 2\n1 6\n2 10\n");
}

TEST_F(Menu, CtrlCAbandonsALoadAndKeepsThePreviousTable) {
  write("a.txt", "3\n0 1\n1 3\n2 5\n");
  write_big("big.txt", 30000);
  // At the first read, or after part of the file was read.
  for (int poll : {1, 2}) {
    SCOPED_TRACE(poll);
    scripted_signals signals(2, poll);
    EXPECT_EQ(run("1 a.txt 1 big.txt 2 a.txt 3 s.txt 7", &signals, false), 0);
    EXPECT_EQ(errors_.str(), "tabfunc: big.txt: interrupted\n");
    EXPECT_EQ(read("s.txt"), "0 2\n1 6\n2 10\n");
    EXPECT_EQ(screen_.str(), repeat(menu_text, 5));
  }
}

TEST_F(Menu, CtrlCAbandonsAWriteRemovingTheFileAndKeepsTheResult) {
  write_big("big.txt", 30000);
  // Stretches: two loads, the sum, its write (stopped partway).
  scripted_signals signals(4, 2);
  EXPECT_EQ(run("1 big.txt 2 big.txt 3 s.txt 5 i.txt 7", &signals, false), 0);
  EXPECT_EQ(errors_.str(), "tabfunc: s.txt: interrupted\n");
  EXPECT_FALSE(fs::exists("s.txt"));
  const std::string interpolated = read("i.txt");
  EXPECT_EQ(lines(interpolated), 2 * 30000 - 1);
  EXPECT_EQ(interpolated.substr(0, 16), "0 0\n0.5 1\n1 2\n1.");
}

TEST_F(Menu, SigtermOrSighupUndoesTheOptionAndEndsTheRun) {
  write("a.txt", "3\n0 1\n1 3\n2 5\n");
  write_big("big.txt", 30000);
  struct {
    const char* name;
    int ending;
    int stretch;
    int poll;
    const char* errors;
  } cases[] = {
      {"SIGTERM during a load", SIGTERM, 2, 2,
       "tabfunc: big.txt: interrupted\n"},
      {"SIGHUP during the sum", SIGHUP, 4, 1, "tabfunc: s.txt: interrupted\n"},
      {"SIGTERM during the write", SIGTERM, 5, 2,
       "tabfunc: s.txt: interrupted\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write("s.txt", "old\n");
    scripted_signals signals(c.stretch, c.poll, 0, c.ending);
    EXPECT_EQ(
        run("1 a.txt 1 big.txt 2 big.txt 3 s.txt 5 i.txt 7", &signals, false),
        128 + c.ending);
    EXPECT_EQ(errors_.str(), c.errors);
    // What was there stays, and nothing after the option runs.
    EXPECT_TRUE(read("s.txt") == "old\n");
    EXPECT_FALSE(fs::exists("i.txt"));
  }
}

TEST_F(Menu, CtrlCAbandonsAComputationWithoutKeepingOrWritingIt) {
  // The counts below rest on the serial paths, the fit's chain asking once
  // per point, whatever the thresholds.
  const parallel_policy::forced_path serial(parallel_policy::path::serial);
  write("a.txt", "3\n0 1\n1 3\n2 5\n");
  struct {
    const char* name;
    std::string input;
    int stretch;
    int poll;
    const char* errors;
    int menus;
    bool typed = false;
  } cases[] = {
      // The fit asks once per point and once more before its write.
      {"the fit, partway", "1 a.txt 2 a.txt 4 p.txt 6 f.txt 7", 5, 2,
       "tabfunc: f.txt: interrupted\n", 5},
      {"the fit, at its end", "1 a.txt 2 a.txt 4 p.txt 6 f.txt 7", 5, 4,
       "tabfunc: f.txt: interrupted\n", 5},
      {"the fit before its file name was typed", "1 a.txt 2 a.txt 4 p.txt 6", 5,
       2, "tabfunc: fit: interrupted\n", 5},
      // The word typed after Ctrl-C is a menu number, not the fit's name.
      {"the fit, then a word typed later", "1 a.txt 2 a.txt 4 p.txt 6 3 i.txt",
       5, 2, "tabfunc: fit: interrupted\n", 6, true},
      // The sum is not kept: option 5 then finds none.
      {"the sum", "1 a.txt 2 a.txt 3 f.txt 5 i.txt 7", 3, 1,
       "tabfunc: f.txt: interrupted\n"
       "tabfunc: i.txt: no sum to interpolate: choose option 3 first\n",
       5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove("i.txt");
    scripted_signals signals(c.stretch, c.poll);
    EXPECT_EQ(run(c.input, &signals, false, c.typed), 0);
    EXPECT_EQ(errors_.str(), c.errors);
    EXPECT_FALSE(fs::exists("f.txt"));
    EXPECT_EQ(fs::exists("i.txt"), c.typed);
    EXPECT_EQ(screen_.str(), repeat(menu_text, c.menus));
  }
}

TEST_F(Menu, CtrlCInsideTheSumKeepsTheSumBefore) {
  write("a.txt", "3\n0 1\n1 3\n2 5\n");
  write("b.txt", "3\n0 10\n1 30\n2 50\n");
  EXPECT_EQ(run("1 a.txt 2 a.txt 3 s.txt 5 expected.txt 7"), 0);
  // The second sum's stretch is the sixth: its grid asks first, then its
  // values; either stop keeps the first sum for option 5.
  for (const int poll : {1, 2}) {
    SCOPED_TRACE(poll);
    scripted_signals signals(6, poll);
    EXPECT_EQ(run("1 a.txt 2 a.txt 3 s.txt 1 b.txt 3 t.txt 5 i.txt 7", &signals,
                  false),
              0);
    EXPECT_EQ(errors_.str(), "tabfunc: t.txt: interrupted\n");
    EXPECT_FALSE(fs::exists("t.txt"));
    EXPECT_EQ(read("i.txt"), read("expected.txt"));
  }
}

TEST_F(Menu, CtrlCAtAFileNameCancelsTheOptionAndChangesNothing) {
  write("a.txt", "3\n0 1\n1 3\n2 5\n");
  write("b.txt", "2\n0 7\n1 7\n");
  ctrl_c_console typed(
      "1 a.txt\n2 a.txt\n3 s.txt\n"
      // Cancelled at the name: a load keeps the first table...
      "1\n^3 t.txt\n"
      // ...the sum keeps the sum of before, which 5 then takes...
      "1 b.txt\n3\n^5 i.txt\n"
      // ...and the interpolated sum is not written.
      "5 \n^"
      // A name typed whole, then Ctrl-C before the read returns.
      "4 p.txt^7\n");
  std::istream console(&typed);
  stopping_terminal terminal;
  EXPECT_EQ(
      run_menu(console, screen_, errors_, false, false, &typed, &terminal), 0);
  EXPECT_EQ(errors_.str(),
            "tabfunc: first: interrupted\n"
            "tabfunc: sum: interrupted\n"
            "tabfunc: interpolation: interrupted\n"
            "tabfunc: p.txt: interrupted\n");
  EXPECT_EQ(read("s.txt"), "0 2\n1 6\n2 10\n");
  EXPECT_EQ(read("t.txt"), "0 2\n1 6\n2 10\n");
  EXPECT_EQ(read("i.txt"), "0 2\n0.5 4\n1 6\n1.5 8\n2 10\n");
  EXPECT_FALSE(fs::exists("p.txt"));
  EXPECT_EQ(screen_.str(), repeat(menu_text, 11));
}

TEST_F(Menu, ShowsProgressOnlyWhenErrorsGoToATerminal) {
  // The counts below rest on the serial paths, the fit's chain asking once
  // per point, whatever the thresholds.
  const parallel_policy::forced_path serial(parallel_policy::path::serial);
  write_big("big.txt", 400);
  // Each reading of the clock is 1/8 s later: the fit's 400 questions
  // take 50 s.
  for (bool errors_is_terminal : {false, true}) {
    SCOPED_TRACE(errors_is_terminal);
    scripted_signals signals(0, 0, 0.125);
    EXPECT_EQ(run("1 big.txt 2 big.txt 4 p.txt 6 f.txt 7", &signals,
                  errors_is_terminal),
              0);
    EXPECT_EQ(screen_.str(), repeat(menu_text, 5));
    EXPECT_EQ(lines(read("f.txt")), 400);
    const std::string errors = errors_.str();
    if (!errors_is_terminal) {
      EXPECT_EQ(errors, "");
      continue;
    }
    // Lines that overwrite one another, then an erase; never a newline.
    // The first comes after 1 s, 8 points into the fit.
    const std::string erase = progress_erase;
    EXPECT_EQ(errors.find('\n'), std::string::npos);
    EXPECT_EQ(errors.find(erase + "tabfunc: fit: 1% done, 0:56 left"), 0u);
    EXPECT_NE(errors.find(erase + "tabfunc: fit: 50% done, 0:25 left"),
              std::string::npos);
    ASSERT_GE(errors.size(), erase.size());
    EXPECT_EQ(errors.substr(errors.size() - erase.size()), erase);
  }
}

TEST_F(Menu, DrawsNoProgressLineOnATerminalWithoutEscapeSequences) {
  write_big("big.txt", 400);
  // As slow as the fit above, whose progress a terminal would show.
  scripted_signals signals(0, 0, 0.125);
  std::istringstream console("1 big.txt 2 big.txt 4 p.txt 6 f.txt 7");
  EXPECT_EQ(run_menu(console, screen_, errors_, false, true, &signals, nullptr,
                     nullptr, nullptr, true),
            0);
  EXPECT_EQ(errors_.str(), "");
  EXPECT_EQ(lines(read("f.txt")), 400);
}

TEST_F(Menu, ShowsTheShareOfTheWorkDoneFromNothingToAll) {
  // The counts below rest on the serial paths, the fit's chain asking once
  // per point, whatever the thresholds.
  const parallel_policy::forced_path serial(parallel_policy::path::serial);
  write_big("big.txt", 30000);
  write_big("small.txt", 10);
  // A second on the clock between two questions: each one is drawn.
  scripted_signals signals(0, 0, 1);
  EXPECT_EQ(run("1 big.txt 2 small.txt 4 p.txt 6 f.txt 7", &signals, true), 0);
  const std::string errors = errors_.str();
  const std::string erase = progress_erase;
  // The fit's last line, after the last point; each line leaves the cursor
  // at its start.
  EXPECT_NE(errors.find(erase + "tabfunc: fit: 90% done, 0:01 left\r" + erase +
                        "tabfunc: fit: 100% done, 0:00 left\r" + erase),
            std::string::npos);
  // The load: several reads of the file, each drawn with its share.
  const std::string prefix = erase + "tabfunc: big.txt: ";
  std::vector<int> shares;
  for (std::size_t at = errors.find(prefix); at != std::string::npos;
       at = errors.find(prefix, at + 1)) {
    shares.push_back(std::atoi(errors.c_str() + at + prefix.size()));
    EXPECT_NE(errors.find("% done", at), std::string::npos);
  }
  // From nothing read, through parts of the file, to all of it.
  ASSERT_GE(shares.size(), 3u);
  EXPECT_EQ(shares.front(), 0);
  EXPECT_EQ(shares.back(), 100);
  for (std::size_t i = 1; i + 1 < shares.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GT(shares[i], shares[i - 1]);
    EXPECT_LT(shares[i], 100);
  }
}

}  // namespace
