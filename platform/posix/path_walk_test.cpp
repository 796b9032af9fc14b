/*
 * Runs the name walk, and the opening that follows it, against a small tree of real files, folders
 * and links that a fixture builds for each test. Cases sit mainly in tables, where a null folder
 * marks a name that must fail with the given errno. Files of other users are not really made: two
 * replaced file calls change the owner in otherwise real results, and the rule for creating over a
 * file is checked on stat records filled in by hand. The last test walks once and keeps the result
 * while the file is swapped beneath it.
 */
#include "platform/posix/path_walk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/posix/file_calls.h"
#include "tests/portable_test_util.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own tree, so a test may rename, remove or add files without disturbing the
// others. Names handed to the walk are made absolute by at(), so the working folder plays no part.
class PathWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    made_ = make_temporary_folder("tabfunc-walk");
    ASSERT_FALSE(made_.empty());
    // Links are followed in the walk, so its folder is named as walked.
    folder_ = fs::canonical(made_).string();
    // From here on at() is used, which needs folder_ to be set already.
    fs::create_directory(at("d"));
    std::ofstream(at("d/f.txt")) << "f\n";
    fs::create_symlink("d/f.txt", at("relative"));
    fs::create_symlink(at("d/f.txt"), at("absolute"));
    fs::create_symlink("d", at("folder-link"));
    // Climbs out of the test's folder and back in: for a folder /tmp/x the text is "../x/d". It
    // leads to d only if ".." is taken from the folder that holds the link.
    fs::create_symlink("../" + fs::path(folder_).filename().string() + "/d",
                       at("up"));
    // Each link leads to the other, so only the walk's count of links ends it, at the 41st.
    fs::create_symlink("loop-2", at("loop-1"));
    fs::create_symlink("loop-1", at("loop-2"));
    fs::create_symlink("missing.txt", at("dangling"));
    fs::create_directory(at("sticky"));
    // The mode given to a new folder is cut by the umask, so the sticky bit and the write bit for
    // others are set afterwards. The walk applies its ownership rule only where both are there.
    ASSERT_EQ(chmod(at("sticky").c_str(), 01777), 0);
    fs::create_symlink("../d/f.txt", at("sticky/mine"));
    // In truth the user owns this link and the next. Their names must begin with "their", since
    // foreign_fstatat goes by that to report another owner.
    fs::create_symlink("../d/f.txt", at("sticky/theirs"));
    fs::create_symlink("../d", at("sticky/their-folder"));
  }
  void TearDown() override { fs::remove_all(made_); }

  std::string at(const std::string& name) const { return folder_ + "/" + name; }

  // The folder as it was made, kept for removal; folder_ is the same one with its links resolved,
  // which is what folder_path is compared with.
  std::string made_;
  std::string folder_;
};

TEST_F(PathWalk, FollowsEveryPartAsTheKernelDoes) {
  struct {
    const char* name;
    const char* folder;  // relative to the test's folder; null: an error
    const char* last;
    bool exists;
    int error;
  } cases[] = {
      {"d/f.txt", "d", "f.txt", true, 0},
      {"relative", "d", "f.txt", true, 0},
      {"absolute", "d", "f.txt", true, 0},
      {"folder-link/f.txt", "d", "f.txt", true, 0},
      {"up/f.txt", "d", "f.txt", true, 0},
      {"d/../d/./f.txt", "d", "f.txt", true, 0},
      {"dangling", "", "missing.txt", false, 0},
      {"d/new.txt", "d", "new.txt", false, 0},
      // The user's own link in a sticky folder that everyone may write.
      {"sticky/mine", "d", "f.txt", true, 0},
      {"loop-1", nullptr, "", false, ELOOP},
      {"d/f.txt/x", nullptr, "", false, ENOTDIR},
      {"d/f.txt/", nullptr, "", false, ENOTDIR},
      {"d", nullptr, "", false, EISDIR},
      {"folder-link/", nullptr, "", false, EISDIR},
      {"new/", nullptr, "", false, EISDIR},
      {"missing/x", nullptr, "", false, ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    walked_name walked;
    int error = 0;
    const bool ok = walk_name(at(c.name), false, &walked, &error);
    // Must stop the test on a mismatch: a walk that succeeds where failure was expected would go
    // on to read the null c.folder below.
    ASSERT_EQ(ok, c.folder != nullptr) << std::strerror(error);
    if (!ok) {
      EXPECT_EQ(error, c.error) << std::strerror(error);
      continue;
    }
    EXPECT_EQ(walked.what, walked_name::kind::file);
    // An empty folder stands for the test's own. at("") would end in a slash, which a walked path
    // does not.
    EXPECT_EQ(walked.folder_path, *c.folder == '\0' ? folder_ : at(c.folder));
    EXPECT_EQ(walked.last, c.last);
    EXPECT_EQ(walked.exists, c.exists);
    // The folder held is the one named.
    struct stat held = {};
    // The walk updates its descriptor and its path separately, so comparing inodes shows that the
    // two have not drifted apart.
    struct stat named = {};
    ASSERT_EQ(fstat(walked.folder.get(), &held), 0);
    ASSERT_EQ(stat(walked.folder_path.c_str(), &named), 0);
    EXPECT_EQ(held.st_ino, named.st_ino);
  }
  walked_name walked;
  int error = 0;
  EXPECT_FALSE(walk_name("", false, &walked, &error));
  EXPECT_EQ(error, ENOENT);
  // The limit counts the closing null, so a name of PATH_MAX characters is already one too long
  // and is refused before any folder is opened.
  EXPECT_FALSE(walk_name(std::string(PATH_MAX, 'n'), false, &walked, &error));
  EXPECT_EQ(error, ENAMETOOLONG);
}

TEST_F(PathWalk, TellsTheLinksOfProcFromPaths) {
  // Gives a number known to be open in this process. The walk takes /proc/self by its text, the
  // process id, so the folder path becomes /proc/PID/fd, which is how the descriptor is known as
  // its own.
  const int descriptor = open(at("d/f.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(descriptor, 0);
  struct {
    std::string name;
    walked_name::kind what;
    int descriptor;
  } cases[] = {
      {"/dev/stdin", walked_name::kind::own_descriptor, 0},
      {"/proc/self/fd/" + std::to_string(descriptor),
       walked_name::kind::own_descriptor, descriptor},
      {"/proc/1/fd/0", walked_name::kind::open_file, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    walked_name walked;
    int error = 0;
    if (!walk_name(c.name, false, &walked, &error)) {
      // Another process's folder may be shut to this user.
      EXPECT_EQ(c.what, walked_name::kind::open_file) << std::strerror(error);
      continue;
    }
    EXPECT_EQ(walked.what, c.what);
    EXPECT_EQ(walked.descriptor, c.descriptor);
  }
  close(descriptor);
}

// As the walk sees them: the links "their..." owned by another user, the
// sticky folder owned by `folder_owner`.
uid_t folder_owner = 0;
// Asks system_file_calls() directly, because file_system() would lead back here while the
// replacement is in place. Any id other than the effective user's would do; the cases below rely
// on its being one above.
int foreign_fstatat(int folder, const char* name, struct stat* out, int flags) {
  const int got = system_file_calls().fstatat(folder, name, out, flags);
  if (got == 0 && std::strncmp(name, "their", 5) == 0) {
    out->st_uid = geteuid() + 1;
  }
  return got;
}
// Changes the owner of sticky folders only. The device and inode stay real, so the search for the
// root folder, which compares them, still works.
int owned_fstat(int descriptor, struct stat* out) {
  const int got = system_file_calls().fstat(descriptor, out);
  if (got == 0 && (out->st_mode & S_ISVTX) != 0) out->st_uid = folder_owner;
  return got;
}

TEST_F(PathWalk, FollowsAnotherUsersLinkInAStickyFolderOnlyIfItsOwnerOwnsIt) {
  file_calls calls = system_file_calls();
  calls.fstatat = foreign_fstatat;
  calls.fstat = owned_fstat;
  const scoped_file_calls faked(calls);
  // The links appear to belong to the user's id plus 1. With the folder's owner at plus 2, neither
  // the user nor that owner matches, so EACCES; at plus 1 the owners agree and the link is
  // followed.
  struct {
    const char* name;
    uid_t folder_owner;
    bool followed;
  } cases[] = {
      {"the folder's owner is another", geteuid() + 2, false},
      {"the link's owner owns the folder", geteuid() + 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the walk, as owned_fstat reads it at each call.
    folder_owner = c.folder_owner;
    // At the end of the name, and among its folders.
    for (const char* name : {"sticky/theirs", "sticky/their-folder/f.txt"}) {
      SCOPED_TRACE(name);
      walked_name walked;
      int error = 0;
      const bool ok = walk_name(at(name), false, &walked, &error);
      EXPECT_EQ(ok, c.followed);
      if (!c.followed) {
        EXPECT_EQ(error, EACCES);
      }
    }
    // The user's own link is followed either way.
    walked_name walked;
    int error = 0;
    EXPECT_TRUE(walk_name(at("sticky/mine"), false, &walked, &error));
  }
}

// Needs no files or privileges, as may_create_over looks only at modes and owners. The ids me, me
// + 1 and me + 2 keep the user, the folder's owner and a third user apart; each allowed case
// changes one thing from the refused ones.
TEST(PathWalkRules, RefusesAnotherUsersFileInAStickyFolderAsIfMade) {
  const uid_t me = geteuid();
  struct {
    const char* name;
    mode_t folder_mode;
    uid_t folder_owner;
    mode_t file_type;
    uid_t file_owner;
    bool allowed;
  } cases[] = {
      {"another's file in a sticky shared folder", 01777, me + 1, S_IFREG,
       me + 2, false},
      {"another's FIFO there", 01777, me + 1, S_IFIFO, me + 2, false},
      {"the folder owner's file there", 01777, me + 1, S_IFREG, me + 1, true},
      {"the user's own file there", 01777, me + 1, S_IFREG, me, true},
      {"another's device there", 01777, me + 1, S_IFCHR, me + 2, true},
      {"a folder not sticky", 00777, me + 1, S_IFREG, me + 2, true},
      {"a sticky folder others may not write", 01775, me + 1, S_IFREG, me + 2,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    struct stat folder = {};
    folder.st_mode = S_IFDIR | c.folder_mode;
    folder.st_uid = c.folder_owner;
    struct stat file = {};
    file.st_mode = c.file_type | 0666;
    file.st_uid = c.file_owner;
    EXPECT_EQ(may_create_over(folder, file), c.allowed);
  }
}

TEST_F(PathWalk, MakesTheMissingFoldersOfAFolderOnly) {
  walked_name walked;
  int error = 0;
  ASSERT_TRUE(walk_name(at("a/b/c"), true, &walked, &error))
      << std::strerror(error);
  EXPECT_EQ(walked.folder_path, at("a/b/c"));
  EXPECT_EQ(walked.last, "");
  for (const char* made : {"a", "a/b", "a/b/c"}) {
    SCOPED_TRACE(made);
    // The mask leaves out bits beyond 0777, such as a set-group-ID bit that a new folder may
    // inherit from its parent.
    EXPECT_EQ(fs::status(at(made)).permissions() & fs::perms::all,
              fs::perms::owner_all);
  }
  // Through a link, which is followed; never over a file.
  EXPECT_TRUE(walk_name(at("folder-link/e"), true, &walked, &error));
  EXPECT_TRUE(fs::is_directory(at("d/e")));
  EXPECT_FALSE(walk_name(at("d/f.txt/g"), true, &walked, &error));
  EXPECT_EQ(error, ENOTDIR);
  // More missing folders than a walk may see changes.
  std::string deep = "deep";
  // Makes 61 missing folders in all, past the 40 changes a walk puts up with. It succeeds because
  // folders the walk makes itself are counted apart, against a far higher limit.
  for (int i = 0; i < 60; ++i) deep += "/p";
  EXPECT_TRUE(walk_name(at(deep), true, &walked, &error))
      << std::strerror(error);
  EXPECT_TRUE(fs::is_directory(at(deep)));
}

TEST_F(PathWalk, WalksToAFolderThatIsThereAndMakesNone) {
  struct {
    const char* name;
    const char* folder;  // null: an error
    int error;
  } cases[] = {
      {"d", "d", 0},
      {"folder-link/", "d", 0},
      {"missing", nullptr, ENOENT},
      {"missing/deeper", nullptr, ENOENT},
      {"d/f.txt", nullptr, ENOTDIR},
      {"relative", nullptr, ENOTDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    walked_name walked;
    int error = 0;
    const bool ok = walk_folder(at(c.name), &walked, &error);
    EXPECT_EQ(ok, c.folder != nullptr);
    // Holds for successes too, since the walk sets the error to 0 before it starts.
    EXPECT_EQ(error, c.error) << std::strerror(error);
    if (c.folder != nullptr) {
      EXPECT_EQ(walked.folder_path, at(c.folder));
      EXPECT_EQ(walked.last, "");
    }
  }
  // Guards against the walk making folders on its way to failing with ENOENT.
  EXPECT_FALSE(fs::exists(at("missing")));
}

TEST_F(PathWalk, OpensWhatItSawAndNothingElse) {
  walked_name walked;
  int error = 0;
  // Walked only once: the later calls compare against this same record, as a caller would whose
  // file changed after the walk.
  ASSERT_TRUE(walk_name(at("relative"), false, &walked, &error));
  struct stat now = {};
  const int descriptor = open_seen(walked.folder.get(), walked.last,
                                   &walked.seen, O_RDONLY, &now, &error);
  ASSERT_GE(descriptor, 0) << std::strerror(error);
  close(descriptor);
  // Replaced by another file, or by a link, since it was seen.
  std::ofstream(at("d/g.txt")) << "another\n";
  // The new file is written while the old one still exists, so their inodes must differ. Removing
  // the old one first could let its inode be used again, and the swap would go unseen.
  fs::rename(at("d/g.txt"), at("d/f.txt"));
  EXPECT_LT(open_seen(walked.folder.get(), walked.last, &walked.seen, O_RDONLY,
                      &now, &error),
            0);
  EXPECT_EQ(error, EAGAIN);
  fs::remove(at("d/f.txt"));
  // Here the open itself fails, with ELOOP from O_NOFOLLOW, which open_seen turns into EAGAIN; in
  // the swap above the open succeeds and the comparison fails.
  fs::create_symlink("../absolute", at("d/f.txt"));
  EXPECT_LT(open_seen(walked.folder.get(), walked.last, &walked.seen, O_RDONLY,
                      &now, &error),
            0);
  EXPECT_EQ(error, EAGAIN);
}

}  // namespace
