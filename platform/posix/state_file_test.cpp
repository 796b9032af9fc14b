#include "platform/state_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/posix/file_calls.h"
#include "tests/portable_test_util.h"

namespace {

namespace fs = std::filesystem;

class StateFile : public ::testing::Test {
 protected:
  void SetUp() override {
    made_ = make_temporary_folder("tabfunc-state");
    ASSERT_FALSE(made_.empty());
    // Resolved, so that names built by at() pass only through links that a test makes itself, even
    // where the temporary folder is reached through one, as /tmp is on macOS.
    folder_ = fs::canonical(made_).string();
  }
  void TearDown() override { fs::remove_all(made_); }

  std::string at(const std::string& name) const { return folder_ + "/" + name; }
  // A file that cannot be opened reads as empty, just as an empty one does.
  static std::string read(const std::string& name) {
    std::ifstream in(name);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  }
  // Writes `text` after what the file held, as the line editor adds its
  // lines to another run's.
  static bool append(state_file* kept, const std::string& text,
                     std::string* seen = nullptr) {
    return kept->replace([&](const std::string& now, std::FILE* out) {
      if (seen != nullptr) *seen = now;
      return std::fputs((now + text).c_str(), out) >= 0;
    });
  }

  std::string made_;
  std::string folder_;
};

TEST_F(StateFile, MakesAFolderOfItsOwnAndAddsToWhatAnotherRunSaved) {
  state_file kept;
  // Both start with values that a successful open has to overwrite.
  state_file::refusal refused = state_file::refusal::link;
  std::string path = "unset";
  ASSERT_TRUE(kept.open(at("state/tabfunc"), "history", &refused, &path));
  EXPECT_EQ(refused, state_file::refusal::none);
  EXPECT_EQ(path, "");
  for (const char* made : {"state", "state/tabfunc"}) {
    SCOPED_TRACE(made);
    // The mask keeps the nine rwx bits, so a set-group-ID bit inherited from the parent folder
    // does not matter; owner_all is 0700.
    EXPECT_EQ(fs::status(at(made)).permissions() & fs::perms::all,
              fs::perms::owner_all);
  }
  EXPECT_EQ(kept.reading_name(), "");
  ASSERT_TRUE(append(&kept, "a\n"));
  EXPECT_EQ(
      fs::status(at("state/tabfunc/history")).permissions() & fs::perms::all,
      fs::perms::owner_read | fs::perms::owner_write);
  // Another run, opened before this one saved, sees what it saved.
  state_file other;
  ASSERT_TRUE(other.open(at("state/tabfunc"), "history", &refused, &path));
  EXPECT_EQ(read(other.reading_name()), "a\n");
  other.done_reading();
  std::string seen;
  ASSERT_TRUE(append(&kept, "b\n", &seen));
  EXPECT_EQ(seen, "a\n");
  // `other` was opened when the file held only "a\n", yet is handed "a\nb\n": replace must read
  // the file anew at each save, or "b\n" would be lost.
  ASSERT_TRUE(append(&other, "c\n", &seen));
  EXPECT_EQ(seen, "a\nb\n");
  EXPECT_EQ(read(at("state/tabfunc/history")), "a\nb\nc\n");
  // One entry, the history itself: no temporary stays behind after three saves.
  EXPECT_EQ(std::distance(fs::directory_iterator(at("state/tabfunc")),
                          fs::directory_iterator()),
            1);
}

// Reports the file "foreign" and the folder "foreign-folder" as another
// user's.
int foreign_fstatat(int folder, const char* name, struct stat* out, int flags) {
  const int got = system_file_calls().fstatat(folder, name, out, flags);
  // Only a successful answer is altered, so a missing file stays missing.
  if (got == 0 && std::strncmp(name, "foreign", 7) == 0) {
    out->st_uid = geteuid() + 1;
  }
  return got;
}

TEST_F(StateFile, RefusesWhatIsNotTheUsersAlone) {
  fs::create_directories(at("own"));
  fs::create_directories(at("elsewhere"));
  // Set outright, since a umask such as 002 would leave the folder writable by its group and the
  // file cases would be refused for their folder instead.
  fs::permissions(at("own"), fs::perms::owner_all);
  fs::create_directory_symlink(at("elsewhere"), at("folder-link"));
  fs::create_directories(at("shared"));
  fs::permissions(at("shared"), fs::perms::owner_all | fs::perms::group_all);
  fs::create_directories(at("foreign-folder"));
  std::ofstream(at("elsewhere/victim")) << "victim\n";
  struct {
    const char* name;
    const char* folder;
    const char* file;
    state_file::refusal refused;
    const char* refused_path;
  } cases[] = {
      {"the folder a link", "folder-link", "history", state_file::refusal::link,
       "folder-link"},
      {"the folder writable by its group", "shared", "history",
       state_file::refusal::others_may_write, "shared"},
      {"the folder another's", "foreign-folder", "history",
       state_file::refusal::other_owner, "foreign-folder"},
      {"the file a link", "own", "link", state_file::refusal::link, "own/link"},
      {"the file another's", "own", "foreign", state_file::refusal::other_owner,
       "own/foreign"},
      {"the file writable by everyone", "own", "open",
       state_file::refusal::others_may_write, "own/open"},
  };
  fs::create_symlink(at("elsewhere/victim"), at("own/link"));
  std::ofstream(at("own/foreign")) << "foreign\n";
  std::ofstream(at("own/open")) << "open\n";
  fs::permissions(at("own/open"), fs::perms::all);
  file_calls calls = system_file_calls();
  calls.fstatat = foreign_fstatat;
  const scoped_file_calls faked(calls);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state_file kept;
    state_file::refusal refused = state_file::refusal::none;
    std::string path;
    EXPECT_FALSE(kept.open(at(c.folder), c.file, &refused, &path));
    EXPECT_EQ(refused, c.refused);
    EXPECT_EQ(path, at(c.refused_path));
    // A refused open must leave nothing that a later save could write to.
    EXPECT_FALSE(append(&kept, "typed\n"));
  }
  // A save that followed own/link would have changed victim, and one through folder-link would
  // have made elsewhere/history.
  EXPECT_EQ(read(at("elsewhere/victim")), "victim\n");
  EXPECT_FALSE(fs::exists(at("elsewhere/history")));
}

// The call that a case makes fail: the first of `failing_call`.
const char* failing_call = "";
int failing_renameat(int from_folder, const char* from, int to_folder,
                     const char* to) {
  if (std::strcmp(failing_call, "renameat") == 0) {
    errno = EIO;
    return -1;
  }
  return system_file_calls().renameat(from_folder, from, to_folder, to);
}
int failing_fsync(int descriptor) {
  if (std::strcmp(failing_call, "fsync") == 0) {
    errno = EIO;
    return -1;
  }
  return system_file_calls().fsync(descriptor);
}
int failing_openat(int folder, const char* name, int flags, mode_t mode) {
  // Other names still open, so the old file can be read and the save fails only at making its
  // temporary.
  if (std::strcmp(failing_call, "openat") == 0 &&
      std::strstr(name, ".tabfunc-") != nullptr) {
    errno = ENOSPC;
    return -1;
  }
  return system_file_calls().openat(folder, name, flags, mode);
}

TEST_F(StateFile, AFailedSaveLeavesTheOldFileWhole) {
  state_file kept;
  state_file::refusal refused = state_file::refusal::none;
  std::string path;
  ASSERT_TRUE(kept.open(at("state"), "history", &refused, &path));
  ASSERT_TRUE(append(&kept, "old\n"));
  file_calls calls = system_file_calls();
  calls.renameat = failing_renameat;
  calls.fsync = failing_fsync;
  calls.openat = failing_openat;
  for (const char* call : {"openat", "fsync", "renameat", "write"}) {
    SCOPED_TRACE(call);
    failing_call = call;
    {
      const scoped_file_calls faked(calls);
      EXPECT_FALSE(kept.replace([](const std::string& now, std::FILE* out) {
        std::fputs((now + "new\n").c_str(), out);
        return std::strcmp(failing_call, "write") != 0;
      }));
    }
    EXPECT_EQ(read(at("state/history")), "old\n");
    // The count also shows that a temporary already made, as in the fsync and renameat turns, was
    // removed.
    EXPECT_EQ(std::distance(fs::directory_iterator(at("state")),
                            fs::directory_iterator()),
              1);
  }
}

}  // namespace
