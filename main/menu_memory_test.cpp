// Runs out of memory at each stage of the menu's options: its own program,
// because the cap replaces the global operator new.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <istream>
#include <limits>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "main/menu.h"
#include "tests/memory_cap.h"
#include "tests/portable_test_util.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t unlimited = std::numeric_limits<std::size_t>::max();

// The console input in stages, each read under its own allocation cap. A
// stage's cap takes hold when the menu reads past the stage before it,
// which it does only once that stage's options have run: each stage ends in
// the space after its last word.
class staged_console : public std::streambuf {
 public:
  explicit staged_console(
      std::vector<std::pair<std::size_t, std::string>> stages)
      : stages_(std::move(stages)) {}
  ~staged_console() override { set_memory_cap(unlimited); }

 protected:
  int_type underflow() override {
    if (next_ == stages_.size()) return traits_type::eof();
    auto& [cap, text] = stages_[next_++];
    set_memory_cap(cap);
    setg(text.data(), text.data(), text.data() + text.size());
    return traits_type::to_int_type(*gptr());
  }

 private:
  std::vector<std::pair<std::size_t, std::string>> stages_;
  std::size_t next_ = 0;
};

std::string read(const std::string& name) {
  std::ifstream in(name);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// A test run in a temporary folder of its own, removed at its end.
class in_own_folder {
 public:
  in_own_folder()
      : folder_(make_temporary_folder("tabfunc-memory")),
        previous_(fs::current_path()) {
    if (made()) fs::current_path(folder_);
  }
  ~in_own_folder() {
    if (!made()) return;
    fs::current_path(previous_);
    fs::remove_all(folder_);
  }
  in_own_folder(const in_own_folder&) = delete;
  in_own_folder& operator=(const in_own_folder&) = delete;

  bool made() const { return !folder_.empty(); }

 private:
  fs::path folder_;
  fs::path previous_;
};

// big.txt: 140000 points, past the reader's first 65536, so that it asks
// for a block of them all (2.2 MB).
void write_big_table() {
  std::ofstream big("big.txt");
  big << 140000 << '\n';
  for (int i = 0; i < 140000; ++i) big << i << " 0\n";
}

TEST(OutOfMemory, EachStageReportsItAndLosesNothing) {
  const in_own_folder here;
  ASSERT_TRUE(here.made());

  std::ofstream("a.txt") << "3\n0 1\n1 3\n2 5\n";
  std::ofstream("b.txt") << "3\n0 2\n1 2\n2 2\n";
  write_big_table();
  // Its sum has two points 50000.5 apart and b = 100000, so the sum at
  // step 0.5 asks for 200001 points (3.2 MB).
  std::ofstream("far.txt") << "2\n0 1\n100000 1\n";
  const std::string far_warning =
      "the sum and the product expect whole-number abscissae one apart";

  // Below the 64 KiB read and write buffers, then above the 1 MiB write
  // block and below that second block of points.
  constexpr std::size_t tiny = std::size_t{32} << 10;
  constexpr std::size_t small = std::size_t{2} << 20;
  const std::size_t descriptors = open_descriptor_count();
  staged_console stages({
      {unlimited, "1 a.txt 2 b.txt "},
      {tiny, "1 b.txt "},
      {small, "1 big.txt "},
      {tiny, "3 s0.txt "},
      {unlimited, "3 s1.txt "},
      {small, "4 p0.txt "},
      {tiny, "4 p1.txt "},
      {unlimited, "6 line.txt 1 far.txt 2 far.txt 3 far-sum.txt "},
      {small, "5 i0.txt "},
      {unlimited, "5 i1.txt 7"},
  });
  std::istream console(&stages);
  std::ostringstream screen;
  std::ostringstream errors;
  EXPECT_EQ(run_menu(console, screen, errors, false), 0);

  EXPECT_EQ(errors.str(),
            "tabfunc: b.txt: out of memory\n"
            "tabfunc: big.txt: out of memory\n"
            "tabfunc: s0.txt: out of memory\n"
            "tabfunc: p1.txt: out of memory\n"
            "tabfunc: far.txt: " +
                far_warning +
                "\n"
                "tabfunc: far.txt: " +
                far_warning +
                "\n"
                "tabfunc: i0.txt: out of memory\n");
  // Neither failed load replaced the first table, a + b.
  EXPECT_EQ(read("s1.txt"), "0 3\n1 5\n2 7\n");
  // The product whose write failed was kept: the line fits 2, 6, 10.
  EXPECT_EQ(read("p0.txt"), "0 2\n1 6\n2 10\n");
  EXPECT_EQ(read("line.txt"), "0 2\n1 6\n2 10\n");
  // The interpolation that could not get its points wrote nothing.
  EXPECT_FALSE(fs::exists("i0.txt"));
  const std::string interpolated = read("i1.txt");
  EXPECT_EQ(interpolated.substr(0, 12), "0 2\n0.5 2\n1 ");
  EXPECT_EQ(std::count(interpolated.begin(), interpolated.end(), '\n'), 200001);
  // Every file opened along the way was closed.
  EXPECT_EQ(open_descriptor_count(), descriptors);
}

// Where size_t has 32 bits, a grid of 2*10^9 points passes a vector's size
// limit before memory runs out, and the vector throws std::length_error: here
// the cap throws it in its place.
TEST(OutOfMemory, AVectorSizeLimitIsReportedAndLosesNothing) {
  const in_own_folder here;
  ASSERT_TRUE(here.made());

  // The sum runs to b = 10^9, so at step 0.5 it asks for 2000000001 points.
  std::ofstream("far.txt") << "2\n0 1\n1000000000 1\n";
  write_big_table();
  constexpr std::size_t small = std::size_t{2} << 20;
  struct length_error_mode {
    length_error_mode() { set_memory_cap_throws_length_error(true); }
    ~length_error_mode() { set_memory_cap_throws_length_error(false); }
  } mode;
  staged_console stages({
      {unlimited, "1 far.txt 2 far.txt 3 sum.txt "},
      {small, "5 i.txt 1 big.txt "},
      {unlimited, "4 p.txt 7"},
  });
  std::istream console(&stages);
  std::ostringstream screen;
  std::ostringstream errors;
  EXPECT_EQ(run_menu(console, screen, errors, false), 0);

  // far.txt's two abscissae are far from one apart, and it says so.
  const std::string far_warning =
      "tabfunc: far.txt: the sum and the product expect whole-number "
      "abscissae one apart\n";
  EXPECT_EQ(errors.str(), far_warning + far_warning +
                              "tabfunc: i.txt: out of memory\n"
                              "tabfunc: big.txt: out of memory\n");
  EXPECT_FALSE(fs::exists("i.txt"));
  // The failed load kept the first table: the product is far.txt squared.
  EXPECT_EQ(read("sum.txt"), "0 2\n5e+008 2\n");
  EXPECT_EQ(read("p.txt"), "0 1\n5e+008 1\n");
}

}  // namespace
