#include "main/menu.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

std::string repeat(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// Runs each test in a fresh folder of its own, so that relative names such
// as the "a.txt" of "1a.txt" land there.
class Menu : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (fs::temp_directory_path() / "tabfunc-menu-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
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
  EXPECT_EQ(run("abc 99999999999 -2147483649 + 7"), 0);
  EXPECT_EQ(screen_.str(), repeat(menu_text, 5));
  EXPECT_EQ(errors_.str(),
            "tabfunc: abc: not a menu number\n"
            "tabfunc: 99999999999: not a menu number\n"
            "tabfunc: -2147483649: not a menu number\n"
            "tabfunc: +: not a menu number\n");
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
  EXPECT_EQ(run("1 a.txt 2 a.txt 3 no/such/folder/s.txt 3 folder 3 /dev/full "
                "5 i.txt 7"),
            0);
  EXPECT_EQ(errors_.str(),
            "tabfunc: no/such/folder/s.txt: No such file or directory\n"
            "tabfunc: folder: Is a directory\n"
            "tabfunc: /dev/full: No space left on device\n");
  // The sum was kept although none of its writes succeeded.
  EXPECT_EQ(read("i.txt"), "0 2\n0.5 4\n1 6\n1.5 8\n2 10\n");
}

TEST_F(Menu, RefusesAFileNameLongerThanNinetyNineCharacters) {
  write("a.txt", "3\n0 1\n1 3\n2 5\n");
  const std::string long_name(100, 'n');
  const std::string longest(99, 'n');
  EXPECT_EQ(run("1 a.txt 2 a.txt 3 " + long_name + " 3 " + longest + " 7"), 0);
  EXPECT_EQ(errors_.str(), "tabfunc: " + longest +
                               "...: file name longer than 99 characters\n");
  EXPECT_FALSE(fs::exists(long_name));
  EXPECT_EQ(read(longest), "0 2\n1 6\n2 10\n");
}

TEST_F(Menu, OnATerminalClearsTheScreenAndShowsDiagnosticsAfterIt) {
  // Standard output and error are one stream here, as on a terminal.
  std::istringstream console("1 missing.txt 7");
  std::ostringstream terminal;
  EXPECT_EQ(run_menu(console, terminal, terminal, true), 0);
  const std::string clear = "\x1b[H\x1b[2J\x1b[3J";
  EXPECT_EQ(terminal.str(),
            clear + menu_text + clear +
                "tabfunc: missing.txt: No such file or directory\n" +
                menu_text);
}

}  // namespace
