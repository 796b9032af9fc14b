#include "main/file_completion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/portable_test_util.h"

namespace {

namespace fs = std::filesystem;

// Each test in a fresh working folder of its own.
class FileCompletion : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = make_temporary_folder("tabfunc-complete");
    ASSERT_FALSE(folder_.empty());
    previous_ = fs::current_path();
    fs::current_path(folder_);
  }
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(folder_);
  }
  static void make_file(const std::string& name) { std::ofstream{name}; }

  fs::path folder_;
  fs::path previous_;
};

TEST_F(FileCompletion, CompletesNamesFoldersAndTheirSharedPart) {
  make_file("first.txt");
  make_file("fit.txt");
  make_file("second.txt");
  make_file(".hidden.txt");
  make_file("with space.txt");
  fs::create_directory("tables");
  make_file("tables/a.txt");
  make_file("tables/b1.txt");
  make_file("tables/b2.txt");
  fs::create_directory("tables/deeper");
  fs::create_directory_symlink("tables", "linked");
  make_file("x\xC3\xA9.txt");
  make_file("x\xC3\xA8.txt");
  struct completion_case {
    const char* word;
    std::string insert;
    std::vector<std::string> choices;
  } cases[] = {
      {"se", "cond.txt ", {}},
      {"fi", "", {"first.txt", "fit.txt"}},
      {"fir", "st.txt ", {}},
      {"tab", "les/", {}},
      {"tables/", "", {"a.txt", "b1.txt", "b2.txt", "deeper/"}},
      {"tables/b", "", {"b1.txt", "b2.txt"}},
      {"tables/d", "eeper/", {}},
      {"lin", "ked/", {}},
      {"linked/a", ".txt ", {}},
      {".h", "idden.txt ", {}},
      {"w", "", {}},
      {"nothing", "", {}},
      {"no/such/folder/", "", {}},
      // A menu number joined to the name.
      {"1se", "cond.txt ", {}},
      {"12tab", "les/", {}},
      // The shared part stops before a character, not inside it.
      {"x", "", {"x\xC3\xA8.txt", "x\xC3\xA9.txt"}},
  };
  for (const completion_case& c : cases) {
    SCOPED_TRACE(c.word);
    const file_completion got = complete_file_name(c.word);
    EXPECT_EQ(got.insert, c.insert);
    std::vector<std::string> want = c.choices;
    EXPECT_EQ(got.choices, want);
  }
}

}  // namespace
