#include "main/file_completion.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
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
  // Windows may refuse symbolic links; the rows that use one skip there.
  std::error_code no_link;
  fs::create_directory_symlink("tables", "linked", no_link);
  make_file("x\xC3\xA9.txt");
  make_file("x\xC3\xA8.txt");
  make_file("3d.txt");
  make_file("d.txt");
  make_file("data1.txt");
  make_file("data2.txt");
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
      // Never completed, but not hidden either (below).
      {"w", "", {}},
      {"nothing", "", {}},
      {"no/such/folder/", "", {}},
      // A menu number joined to the name.
      {"1se", "cond.txt ", {}},
      {"12tab", "les/", {}},
      // A name that starts with digits is a name first...
      {"3d", ".txt ", {}},
      // ...a word that fits nothing keeps every letter...
      {"zfir", "", {}},
      // ...and the shared part of several names is added.
      {"da", "ta", {}},
      {"data", "", {"data1.txt", "data2.txt"}},
      // The shared part stops before a character, not inside it.
      {"x", "", {"x\xC3\xA8.txt", "x\xC3\xA9.txt"}},
  };
  for (const completion_case& c : cases) {
    SCOPED_TRACE(c.word);
    if (no_link && std::string(c.word).rfind("lin", 0) == 0) continue;
#ifdef _WIN32
    // There the narrow names of files are in the system's code page, not
    // UTF-8 (and there is no line editor to complete them).
    if (std::string(c.word) == "x") continue;
#endif
    const file_completion got = complete_file_name(c.word);
    EXPECT_EQ(got.insert, c.insert);
    std::vector<std::string> want = c.choices;
    EXPECT_EQ(got.choices, want);
    EXPECT_EQ(got.word, "");
  }
  // Names with whitespace that fit are told apart, never completed.
  EXPECT_EQ(complete_file_name("w").untypable,
            std::vector<std::string>{"with space.txt"});
  EXPECT_EQ(complete_file_name("fi").untypable, std::vector<std::string>{});
}

TEST_F(FileCompletion, AnEmptyFolderGivesNothingToAnEmptyWord) {
  for (const char* word : {"", "1", "12", "x"}) {
    SCOPED_TRACE(word);
    const file_completion got = complete_file_name(word);
    EXPECT_EQ(got.insert, "");
    EXPECT_TRUE(got.choices.empty());
  }
}

#ifndef _WIN32
TEST_F(FileCompletion, ExpandsTheHomeFolder) {
  // HOME decides the user's own home; the test's folder stands in for it.
  const char* saved = std::getenv("HOME");
  const std::string previous_home = saved != nullptr ? saved : "";
  const std::string home = fs::current_path().string();
  setenv("HOME", home.c_str(), 1);
  fs::create_directory("tables");
  make_file("tables/only.txt");
  make_file("tilde1.txt");
  make_file("tilde2.txt");
  struct home_case {
    const char* word;
    std::string expanded;
    std::string insert;
    std::vector<std::string> choices;
  } cases[] = {
      {"~/tab", home + "/tab", "les/", {}},
      {"~/tables/", home + "/tables/", "only.txt ", {}},
      {"~/tilde", home + "/tilde", "", {"tilde1.txt", "tilde2.txt"}},
      // root's home, from the user database.
      {"~root/", "", "", {}},
      // No such user: the word stays as it is.
      {"~no-such-user-of-tabfunc/", "", "", {}},
      // No slash yet: not a folder to expand.
      {"~", "", "", {}},
  };
  for (const home_case& c : cases) {
    SCOPED_TRACE(c.word);
    const file_completion got = complete_file_name(c.word);
    if (std::string(c.word) == "~root/") {
      EXPECT_EQ(got.word.substr(0, 1), "/");
      EXPECT_EQ(got.word.back(), '/');
      continue;
    }
    EXPECT_EQ(got.word, c.expanded);
    EXPECT_EQ(got.insert, c.insert);
    EXPECT_EQ(got.choices, c.choices);
  }
  if (saved != nullptr) {
    setenv("HOME", previous_home.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}
#endif

}  // namespace
