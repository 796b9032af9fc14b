// result_file with each of its system calls made to fail in turn, through
// the seam of file_calls: what the file, the temporary and the copy of the
// old bytes are after each, and what the write says. No root is needed:
// every failure is injected.

#include "platform/result_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/posix/file_calls.h"
#include "tests/portable_test_util.h"

namespace {

namespace fs = std::filesystem;

// The failure a case injects: the `nth` call (from 1) of `call` on a file
// whose name holds `on` fails with `error`. Names are told by their part:
// "old.txt", the temporary ".tabfunc-", the copy beside the file
// ".tabfunc-old-", a copy in the temporary folder "copies/", and the
// folder ".".
struct injection {
  const char* call = "";
  const char* on = "";
  int nth = 1;
  int error = EIO;
};

// The failures a case injects, each with its count of matching calls.
std::vector<injection> failing;
std::vector<int> seen_calls;
// Whether the names of a test's file have been swapped already.
bool swapped = false;
// Calls to start the writeback of a range, and their ranges.
std::vector<std::pair<off_t, off_t>> writebacks;
// The temporary folder of the test, where copies go that cannot lie beside
// their file.
std::string copies_folder;

// The name of an open descriptor's file (its last part, after "copies/" in
// the temporary folder), or "" for none.
std::string name_of(int descriptor) {
  char text[PATH_MAX] = {};
  const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
  const ssize_t length = readlink(link.c_str(), text, sizeof text - 1);
  if (length <= 0) return "";
  const std::string path(text, static_cast<std::size_t>(length));
  const std::size_t slash = path.find_last_of('/');
  const bool elsewhere =
      !copies_folder.empty() && path.substr(0, slash) == copies_folder;
  return (elsewhere ? "copies/" : "") + path.substr(slash + 1);
}

// Whether the call `call` on the name `name` is the one that fails; sets
// errno when it is.
bool fails(const char* call, const std::string& name) {
  seen_calls.resize(failing.size());
  for (std::size_t i = 0; i < failing.size(); ++i) {
    const injection& fault = failing[i];
    if (std::strcmp(call, fault.call) != 0) continue;
    const std::string on = fault.on;
    // The temporary is not the copy, and a file is neither.
    const bool elsewhere = name.rfind("copies/", 0) == 0;
    const bool copy =
        !elsewhere && name.find(".tabfunc-old-") != std::string::npos;
    const bool temporary =
        !elsewhere && !copy && name.find(".tabfunc-") != std::string::npos;
    const bool matches = on == "copies/"         ? elsewhere
                         : on == ".tabfunc-old-" ? copy
                         : on == ".tabfunc-"     ? temporary
                         : on == "."             ? name == "." || name == "/" ||
                                           fs::path(name).extension() == ""
                         : on.empty() ? true
                                      : !copy && !temporary && name == on;
    if (matches && ++seen_calls[i] == fault.nth) {
      errno = fault.error;
      return true;
    }
  }
  return false;
}

bool injected(const char* call) {
  return std::any_of(failing.begin(), failing.end(), [&](const injection& f) {
    return std::strcmp(f.call, call) == 0;
  });
}

const file_calls& real() { return system_file_calls(); }

int fake_openat(int folder, const char* name, int flags, mode_t mode) {
  std::error_code unknown;
  const bool elsewhere =
      !copies_folder.empty() &&
      fs::equivalent("/proc/self/fd/" + std::to_string(folder), copies_folder,
                     unknown);
  if (fails("openat", (elsewhere ? "copies/" : "") + std::string(name))) {
    return -1;
  }
  return real().openat(folder, name, flags, mode);
}
int fake_fstatat(int folder, const char* name, struct stat* out, int flags) {
  if (fails("fstatat", name)) return -1;
  return real().fstatat(folder, name, out, flags);
}
ssize_t fake_readlinkat(int folder, const char* name, char* out,
                        std::size_t size) {
  if (fails("readlinkat", name)) return -1;
  return real().readlinkat(folder, name, out, size);
}
int fake_renameat(int from_folder, const char* from, int to_folder,
                  const char* to) {
  if (fails("renameat", to)) return -1;
  return real().renameat(from_folder, from, to_folder, to);
}
int fake_unlinkat(int folder, const char* name, int flags) {
  if (fails("unlinkat", name)) return -1;
  return real().unlinkat(folder, name, flags);
}
ssize_t fake_write(int descriptor, const void* bytes, std::size_t size) {
  if (fails("write", name_of(descriptor))) return -1;
  return real().write(descriptor, bytes, size);
}
ssize_t fake_pwrite(int descriptor, const void* bytes, std::size_t size,
                    off_t offset) {
  if (fails("pwrite", name_of(descriptor))) return -1;
  return real().pwrite(descriptor, bytes, size, offset);
}
int fake_ftruncate(int descriptor, off_t size) {
  if (fails("ftruncate", name_of(descriptor))) return -1;
  return real().ftruncate(descriptor, size);
}
int fake_fsync(int descriptor) {
  // The folder, held open, is named by its own last part: "."-like.
  const std::string name = name_of(descriptor);
  if (fails("fsync", fs::path(name).extension() == "" ? "." : name)) {
    return -1;
  }
  return real().fsync(descriptor);
}
int fake_close(int descriptor) {
  // Closed all the same, as the system does when close fails.
  const bool failed = fails("close", name_of(descriptor));
  const int error = errno;
  const int closed = real().close(descriptor);
  if (failed) errno = error;
  return failed ? -1 : closed;
}
// The temporary's owner made to differ from the file's, so that it is
// given the file's owner.
int fake_fstat(int descriptor, struct stat* out) {
  const int got = real().fstat(descriptor, out);
  if (got == 0 && injected("fchown") &&
      name_of(descriptor).find(".tabfunc-") != std::string::npos) {
    ++out->st_uid;
  }
  return got;
}
int fake_fchown(int descriptor, uid_t owner, gid_t group) {
  if (fails("fchown", name_of(descriptor))) return -1;
  return real().fchown(descriptor, owner, group);
}
int fake_fchmod(int descriptor, mode_t mode) {
  if (fails("fchmod", name_of(descriptor))) return -1;
  return real().fchmod(descriptor, mode);
}
ssize_t fake_flistxattr(int descriptor, char* names, std::size_t size) {
  if (fails("flistxattr", name_of(descriptor))) return -1;
  return real().flistxattr(descriptor, names, size);
}
int fake_fsetxattr(int descriptor, const char* name, const void* value,
                   std::size_t size, int flags) {
  if (fails("fsetxattr", name_of(descriptor))) return -1;
  return real().fsetxattr(descriptor, name, value, size, flags);
}
// The file system is made to clone nothing, so that the copy is made by
// copy_range, or by pieces where that fails.
int fake_clone_file(int, int) {
  errno = EOPNOTSUPP;
  return -1;
}
ssize_t fake_copy_range(int from, off_t* from_offset, int to, off_t* to_offset,
                        std::size_t size) {
  if (fails("copy_range", name_of(to))) return -1;
  return real().copy_range(from, from_offset, to, to_offset, size);
}
int fake_start_writeback(int descriptor, off_t offset, off_t size) {
  writebacks.emplace_back(offset, size);
  if (fails("start_writeback", name_of(descriptor))) return -1;
  return real().start_writeback(descriptor, offset, size);
}
// A mount of its own for the file named mounted.txt, one for all else.
int fake_mount_id(int descriptor, unsigned long long* id) {
  *id = name_of(descriptor) == "mounted.txt" ? 2 : 1;
  return 0;
}

file_calls fake_calls() {
  file_calls calls = real();
  calls.openat = fake_openat;
  calls.fstatat = fake_fstatat;
  calls.readlinkat = fake_readlinkat;
  calls.renameat = fake_renameat;
  calls.unlinkat = fake_unlinkat;
  calls.write = fake_write;
  calls.pwrite = fake_pwrite;
  calls.ftruncate = fake_ftruncate;
  calls.fsync = fake_fsync;
  calls.close = fake_close;
  calls.fstat = fake_fstat;
  calls.fchown = fake_fchown;
  calls.fchmod = fake_fchmod;
  calls.flistxattr = fake_flistxattr;
  calls.fsetxattr = fake_fsetxattr;
  calls.clone_file = fake_clone_file;
  calls.copy_range = fake_copy_range;
  calls.start_writeback = fake_start_writeback;
  calls.mount_id = fake_mount_id;
  return calls;
}

// What a write through result_file came to, as func::output writes.
struct outcome {
  bool committed = false;
  int error = 0;
  result_file::leftover left = result_file::leftover::untouched;
  bool no_copy = false;
  std::string kept;
};

// Writes `bytes` to `name` in pieces of 64 KiB, committing at the end,
// discarding on the first failure.
outcome write_result(const std::string& name, const std::string& bytes) {
  outcome got;
  result_file target;
  bool written = target.open(name, &got.error);
  for (std::size_t at = 0; written && at < bytes.size();) {
    const long long put = target.write_some(
        bytes.data() + at, std::min<std::size_t>(bytes.size() - at, 1 << 16));
    written = put > 0;
    if (!written) got.error = errno;
    at += written ? static_cast<std::size_t>(put) : 0;
  }
  got.committed = written && target.commit(&got.error);
  if (!got.committed) got.left = target.discard();
  got.no_copy = target.no_copy();
  got.kept = target.kept_copy();
  return got;
}

class ResultFile : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = make_temporary_folder("tabfunc-result");
    ASSERT_FALSE(folder_.empty());
    // A temporary folder of the test's own, to see what is left there.
    const std::string copies = make_temporary_folder("tabfunc-copies");
    ASSERT_FALSE(copies.empty());
    copies_folder = fs::canonical(copies).string();
    const char* before = std::getenv("TMPDIR");
    had_tmpdir_ = before != nullptr;
    tmpdir_ = had_tmpdir_ ? before : "";
    setenv("TMPDIR", copies_folder.c_str(), 1);
    std::ofstream(path("old.txt")) << old_bytes;
    ASSERT_EQ(chmod(path("old.txt").c_str(), 0640), 0);
    std::ofstream(path("hard.txt")) << old_bytes;
    fs::create_hard_link(path("hard.txt"), path("hard-too.txt"));
    std::ofstream(path("mounted.txt")) << old_bytes;
    fs::create_symlink("old.txt", path("link.txt"));
    // An attribute of the user's, where the file system takes one.
    tagged_ = setxattr(path("old.txt").c_str(), "user.tag", "kept", 4, 0) == 0;
    new_bytes_.clear();
    for (int i = 0; i < 20000; ++i) new_bytes_ += std::to_string(i) + " 2\n";
    failing.clear();
    seen_calls.clear();
    swapped = false;
    writebacks.clear();
  }
  void TearDown() override {
    if (had_tmpdir_) {
      setenv("TMPDIR", tmpdir_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    fs::remove_all(folder_);
    fs::remove_all(copies_folder);
    copies_folder.clear();
  }

  std::string path(const std::string& name) const {
    return (fs::path(folder_) / name).string();
  }
  static std::string read(const std::string& name) {
    std::ifstream in(name);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  }
  // What the folder holds besides the files the fixture made, with the
  // random letters of a temporary or copy left as XXXXXX.
  std::set<std::string> left_over() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      std::string name = entry.path().filename().string();
      if (name == "old.txt" || name == "hard.txt" || name == "hard-too.txt" ||
          name == "mounted.txt" || name == "new.txt" || name == "link.txt") {
        continue;
      }
      if (name.size() > 6) name.replace(name.size() - 6, 6, "XXXXXX");
      names.insert(name);
    }
    return names;
  }

  // What the temporary folder holds, named as left_over names them.
  static std::set<std::string> left_elsewhere() {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(copies_folder)) {
      std::string name = entry.path().filename().string();
      if (name.size() > 6) name.replace(name.size() - 6, 6, "XXXXXX");
      names.insert(name);
    }
    return names;
  }

  static constexpr const char* old_bytes = "old\n";
  std::string folder_;
  bool had_tmpdir_ = false;
  std::string tmpdir_;
  std::string new_bytes_;
  bool tagged_ = false;
};

TEST_F(ResultFile, EachFailingCallLeavesTheFileWholeOrNewAndSaysWhy) {
  // What the file holds after: the old bytes, the new ones, or none (a
  // file that was not there).
  enum class holds { the_old_bytes, the_new_bytes, nothing };
  struct {
    const char* name;
    const char* file;
    std::vector<injection> faults;
    bool committed;
    int error;
    result_file::leftover left;
    bool no_copy;
    holds after;
    bool same_file;  // the file kept its inode: written in place
    std::set<std::string> left_over;
  } cases[] = {
      // Replaced through a temporary.
      {"the walk's open of the folder",
       "old.txt",
       {{"openat", ".", 1, EACCES}},
       false,
       EACCES,
       result_file::leftover::untouched,
       false,
       holds::the_old_bytes,
       true,
       {}},
      {"the walk's look at the file",
       "old.txt",
       {{"fstatat", "old.txt", 1, EIO}},
       false,
       EIO,
       result_file::leftover::untouched,
       false,
       holds::the_old_bytes,
       true,
       {}},
      {"the open of the file",
       "old.txt",
       {{"openat", "old.txt", 1, EIO}},
       false,
       EIO,
       result_file::leftover::untouched,
       false,
       holds::the_old_bytes,
       true,
       {}},
      // Written but not read: replaced all the same.
      {"the open to read the file",
       "old.txt",
       {{"openat", "old.txt", 1, EACCES}},
       true,
       0,
       result_file::leftover::untouched,
       false,
       holds::the_new_bytes,
       false,
       {}},
      {"the temporary's open, no space",
       "old.txt",
       {{"openat", ".tabfunc-", 1, ENOSPC}},
       false,
       ENOSPC,
       result_file::leftover::untouched,
       false,
       holds::the_old_bytes,
       true,
       {}},
      // The folder takes no new file: in place, with a copy kept.
      {"the temporary's open, no permission",
       "old.txt",
       {{"openat", ".tabfunc-", 1, EACCES}},
       true,
       0,
       result_file::leftover::untouched,
       false,
       holds::the_new_bytes,
       true,
       {}},
      {"the owner given to the temporary",
       "old.txt",
       {{"fchown", ".tabfunc-", 1, EPERM}},
       true,
       0,
       result_file::leftover::untouched,
       false,
       holds::the_new_bytes,
       true,
       {}},
      {"the mode given to the temporary",
       "old.txt",
       {{"fchmod", ".tabfunc-", 1, EPERM}},
       true,
       0,
       result_file::leftover::untouched,
       false,
       holds::the_new_bytes,
       true,
       {}},
      {"the extended attributes' list",
       "old.txt",
       {{"flistxattr", "old.txt", 1, EIO}},
       true,
       0,
       result_file::leftover::untouched,
       false,
       holds::the_new_bytes,
       true,
       {}},
      {"a write",
       "old.txt",
       {{"write", ".tabfunc-", 2, ENOSPC}},
       false,
       ENOSPC,
       result_file::leftover::untouched,
       false,
       holds::the_old_bytes,
       true,
       {}},
      {"the temporary's fsync",
       "old.txt",
       {{"fsync", ".tabfunc-", 1, EIO}},
       false,
       EIO,
       result_file::leftover::untouched,
       false,
       holds::the_old_bytes,
       true,
       {}},
      {"the temporary's close",
       "old.txt",
       {{"close", ".tabfunc-", 1, EIO}},
       false,
       EIO,
       result_file::leftover::untouched,
       false,
       holds::the_old_bytes,
       true,
       {}},
      {"the rename",
       "old.txt",
       {{"renameat", "old.txt", 1, EACCES}},
       false,
       EACCES,
       result_file::leftover::untouched,
       false,
       holds::the_old_bytes,
       true,
       {}},
      {"the rename, mounted over",
       "old.txt",
       {{"renameat", "old.txt", 1, EBUSY}},
       true,
       0,
       result_file::leftover::untouched,
       false,
       holds::the_new_bytes,
       true,
       {}},
      {"the folder's fsync",
       "old.txt",
       {{"fsync", ".", 1, EIO}},
       true,
       0,
       result_file::leftover::untouched,
       false,
       holds::the_new_bytes,
       false,
       {}},
      {"the temporary's removal",
       "old.txt",
       {{"write", ".tabfunc-", 2, ENOSPC}, {"unlinkat", ".tabfunc-", 1, EIO}},
       false,
       ENOSPC,
       result_file::leftover::untouched,
       false,
       holds::the_old_bytes,
       true,
       {".old.txt.tabfunc-XXXXXX"}},
      // A new file.
      {"a write to a new file",
       "new.txt",
       {{"write", ".tabfunc-", 1, EFBIG}},
       false,
       EFBIG,
       result_file::leftover::untouched,
       false,
       holds::nothing,
       true,
       {}},
      {"a new file made in place",
       "new.txt",
       {{"openat", ".tabfunc-", 1, EACCES}},
       true,
       0,
       result_file::leftover::untouched,
       false,
       holds::the_new_bytes,
       true,
       {}},
      {"a write to a new file made in place",
       "new.txt",
       {{"openat", ".tabfunc-", 1, EACCES}, {"write", "new.txt", 2, EFBIG}},
       false,
       EFBIG,
       result_file::leftover::untouched,
       false,
       holds::nothing,
       true,
       {}},
      // Written in place over a file with another hard link, or mounted
      // over, once its old bytes are copied beside it.
      {"no copy: the file may not be read",
       "hard.txt",
       {{"openat", "hard.txt", 1, EACCES}},
       false,
       EACCES,
       result_file::leftover::untouched,
       true,
       holds::the_old_bytes,
       true,
       {}},
      {"no copy: its open",
       "hard.txt",
       {{"openat", ".tabfunc-old-", 1, ENOSPC}},
       false,
       ENOSPC,
       result_file::leftover::untouched,
       true,
       holds::the_old_bytes,
       true,
       {}},
      {"no copy: its bytes",
       "hard.txt",
       {{"copy_range", ".tabfunc-old-", 1, EDQUOT}},
       false,
       EDQUOT,
       result_file::leftover::untouched,
       true,
       holds::the_old_bytes,
       true,
       {}},
      {"no copy: its fsync",
       "hard.txt",
       {{"fsync", ".tabfunc-old-", 1, EIO}},
       false,
       EIO,
       result_file::leftover::untouched,
       true,
       holds::the_old_bytes,
       true,
       {}},
      {"no copy of a file mounted over",
       "mounted.txt",
       {{"openat", ".tabfunc-old-", 1, ENOSPC}},
       false,
       ENOSPC,
       result_file::leftover::untouched,
       true,
       holds::the_old_bytes,
       true,
       {}},
      {"in place: nothing fails",
       "hard.txt",
       {},
       true,
       0,
       result_file::leftover::untouched,
       false,
       holds::the_new_bytes,
       true,
       {}},
      {"in place: a write",
       "hard.txt",
       {{"write", "hard.txt", 3, EFBIG}},
       false,
       EFBIG,
       result_file::leftover::untouched,
       false,
       holds::the_old_bytes,
       true,
       {}},
      {"in place: the cut to the new length",
       "hard.txt",
       {{"ftruncate", "hard.txt", 1, EIO}},
       false,
       EIO,
       result_file::leftover::untouched,
       false,
       holds::the_old_bytes,
       true,
       {}},
      {"in place: the file's fsync",
       "hard.txt",
       {{"fsync", "hard.txt", 1, EIO}},
       false,
       EIO,
       result_file::leftover::untouched,
       false,
       holds::the_old_bytes,
       true,
       {}},
      {"in place: the copy's removal",
       "hard.txt",
       {{"unlinkat", ".tabfunc-old-", 1, EIO}},
       true,
       0,
       result_file::leftover::untouched,
       false,
       holds::the_new_bytes,
       true,
       {".hard.txt.tabfunc-old-XXXXXX"}},
      // A folder that takes no new file, neither the temporary nor the
      // copy: in place, the copy kept in the temporary folder.
      {"the folder takes no copy: kept elsewhere",
       "old.txt",
       {{"openat", ".tabfunc-", 1, EACCES},
        {"openat", ".tabfunc-old-", 1, EACCES}},
       true,
       0,
       result_file::leftover::untouched,
       false,
       holds::the_new_bytes,
       true,
       {}},
      {"kept elsewhere: a write",
       "old.txt",
       {{"openat", ".tabfunc-", 1, EROFS},
        {"openat", ".tabfunc-old-", 1, EROFS},
        {"write", "old.txt", 2, EFBIG}},
       false,
       EFBIG,
       result_file::leftover::untouched,
       false,
       holds::the_old_bytes,
       true,
       {}},
      {"kept elsewhere: the file's fsync",
       "old.txt",
       {{"openat", ".tabfunc-", 1, EACCES},
        {"openat", ".tabfunc-old-", 1, EACCES},
        {"fsync", "old.txt", 1, EIO}},
       false,
       EIO,
       result_file::leftover::untouched,
       false,
       holds::the_old_bytes,
       true,
       {}},
      // Where the temporary folder refuses it too, the file's folder says
      // why; where it has no room, it does.
      {"no copy elsewhere: refused there too",
       "old.txt",
       {{"openat", ".tabfunc-", 1, EACCES},
        {"openat", ".tabfunc-old-", 1, EACCES},
        {"openat", "copies/", 1, EPERM}},
       false,
       EACCES,
       result_file::leftover::untouched,
       true,
       holds::the_old_bytes,
       true,
       {}},
      {"no copy elsewhere: no room",
       "old.txt",
       {{"openat", ".tabfunc-", 1, EACCES},
        {"openat", ".tabfunc-old-", 1, EACCES},
        {"openat", "copies/", 1, ENOSPC}},
       false,
       ENOSPC,
       result_file::leftover::untouched,
       true,
       holds::the_old_bytes,
       true,
       {}},
      {"no copy elsewhere: its bytes",
       "hard.txt",
       {{"openat", ".tabfunc-old-", 1, EACCES},
        {"copy_range", "copies/", 1, EDQUOT}},
       false,
       EDQUOT,
       result_file::leftover::untouched,
       true,
       holds::the_old_bytes,
       true,
       {}},
  };
  const file_calls calls = fake_calls();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // Without an attribute there is none to give.
    if (!tagged_ && !c.faults.empty() &&
        std::strcmp(c.faults[0].call, "fsetxattr") == 0) {
      continue;
    }
    struct stat before = {};
    stat(path(c.file).c_str(), &before);
    failing = c.faults;
    outcome got;
    {
      const scoped_file_calls faked(calls);
      got = write_result(path(c.file), new_bytes_);
    }
    EXPECT_EQ(got.committed, c.committed);
    EXPECT_EQ(got.error, c.error) << std::strerror(got.error);
    EXPECT_EQ(got.left, c.left);
    EXPECT_EQ(got.no_copy, c.no_copy);
    EXPECT_EQ(got.kept, "");
    switch (c.after) {
      case holds::the_old_bytes:
        EXPECT_EQ(read(path(c.file)), old_bytes);
        break;
      case holds::the_new_bytes:
        EXPECT_EQ(read(path(c.file)), new_bytes_);
        break;
      case holds::nothing:
        EXPECT_FALSE(fs::exists(path(c.file)));
        break;
    }
    struct stat after = {};
    if (c.after != holds::nothing && before.st_ino != 0) {
      ASSERT_EQ(stat(path(c.file).c_str(), &after), 0);
      EXPECT_EQ(after.st_ino == before.st_ino, c.same_file);
      // A file replaced keeps its mode.
      EXPECT_EQ(after.st_mode & 0777, before.st_mode & 0777);
    }
    if (std::string(c.file) == "hard.txt") {
      EXPECT_EQ(read(path("hard-too.txt")), read(path("hard.txt")));
    }
    EXPECT_EQ(left_over(), c.left_over);
    EXPECT_EQ(left_elsewhere(), std::set<std::string>());
  }
}

TEST_F(ResultFile, OldBytesThatCannotBePutBackStayInTheirCopy) {
  // A write in place that fails, and whose old bytes cannot be written
  // back either: the copy stays, named, and holds them.
  failing = {{"pwrite", "hard.txt", 1, EIO}};
  // The write fails past the old bytes, so that they must be put back.
  const file_calls calls = [] {
    file_calls made = fake_calls();
    made.write = [](int descriptor, const void* bytes, std::size_t size) {
      static int writes = 0;
      if (++writes == 2) {
        errno = ENOSPC;
        return ssize_t{-1};
      }
      return real().write(descriptor, bytes, size);
    };
    return made;
  }();
  outcome got;
  {
    const scoped_file_calls faked(calls);
    got = write_result(path("hard.txt"), new_bytes_);
  }
  EXPECT_FALSE(got.committed);
  EXPECT_EQ(got.error, ENOSPC);
  EXPECT_EQ(got.left, result_file::leftover::partial);
  ASSERT_EQ(left_over(), std::set<std::string>{".hard.txt.tabfunc-old-XXXXXX"});
  EXPECT_EQ(fs::path(got.kept).parent_path(), fs::canonical(folder_));
  EXPECT_EQ(read(got.kept), old_bytes);
}

TEST_F(ResultFile, ACopyKeptElsewhereLiesInTmpdirElseTmpAndIsNamedWhenLeft) {
  // The file's folder takes no new file, the write fails, and the old
  // bytes cannot be written back: the copy stays where it was made, named.
  struct {
    const char* name;
    const char* tmpdir;  // null: unset; "copies": the test's own
    const char* folder;  // where the copy lies ("": none made)
  } cases[] = {
      {"TMPDIR", "copies", "copies"},
      {"no TMPDIR", nullptr, "/tmp"},
      {"an empty TMPDIR", "", "/tmp"},
      {"a TMPDIR that is missing", "copies/missing", ""},
      {"a TMPDIR that is a file", "copies/file", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    std::ofstream(copies_folder + "/file") << "";
    const std::string tmpdir = c.tmpdir == nullptr ? "" : c.tmpdir;
    if (c.tmpdir == nullptr) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR",
             tmpdir.rfind("copies", 0) == 0
                 ? (copies_folder + tmpdir.substr(6)).c_str()
                 : tmpdir.c_str(),
             1);
    }
    failing = {{"openat", ".tabfunc-", 1, EACCES},
               {"openat", ".tabfunc-old-", 1, EACCES},
               {"write", "old.txt", 2, ENOSPC},
               {"pwrite", "old.txt", 1, EIO}};
    const file_calls calls = fake_calls();
    outcome got;
    {
      const scoped_file_calls faked(calls);
      got = write_result(path("old.txt"), new_bytes_);
    }
    EXPECT_FALSE(got.committed);
    EXPECT_EQ(left_over(), std::set<std::string>());
    if (std::string(c.folder).empty()) {
      // Refused, for the reason the file's own folder gave.
      EXPECT_EQ(got.error, EACCES);
      EXPECT_TRUE(got.no_copy);
      EXPECT_EQ(read(path("old.txt")), old_bytes);
      continue;
    }
    EXPECT_EQ(got.error, ENOSPC);
    EXPECT_EQ(got.left, result_file::leftover::partial);
    const std::string folder = std::string(c.folder) == "copies"
                                   ? copies_folder
                                   : fs::canonical(c.folder).string();
    EXPECT_EQ(fs::path(got.kept).parent_path(), folder);
    EXPECT_EQ(fs::path(got.kept).filename().string().rfind(
                  ".old.txt.tabfunc-old-", 0),
              0u);
    EXPECT_EQ(read(got.kept), old_bytes);
    struct stat kept = {};
    ASSERT_EQ(stat(got.kept.c_str(), &kept), 0);
    EXPECT_EQ(kept.st_mode & 0777, 0600u);
    fs::remove(got.kept);
  }
}

TEST_F(ResultFile, AFileWrittenInPlaceGetsItsOldLengthBackAndItsTailKept) {
  // Longer old bytes than the part written before the failure: what lies
  // past that part was never written over, and the length is the old one.
  std::string old_long;
  for (int i = 0; i < 30000; ++i) old_long += "old line\n";
  std::ofstream(path("hard.txt"), std::ios::trunc) << old_long;
  failing = {{"write", "hard.txt", 2, EFBIG}};
  const file_calls calls = fake_calls();
  outcome got;
  {
    const scoped_file_calls faked(calls);
    got = write_result(path("hard.txt"), new_bytes_ + new_bytes_);
  }
  EXPECT_EQ(got.error, EFBIG);
  EXPECT_EQ(got.left, result_file::leftover::untouched);
  EXPECT_EQ(read(path("hard.txt")), old_long);
  EXPECT_EQ(left_over(), std::set<std::string>());
}

TEST_F(ResultFile, LargeWritesStartTheirWritebackAndItsFailureIsNoFailure) {
  // Past 8 MiB: once, for the whole range written so far.
  std::string large;
  while (large.size() < (std::size_t{9} << 20)) large += new_bytes_;
  for (const char* file : {"old.txt", "hard.txt"}) {
    SCOPED_TRACE(file);
    writebacks.clear();
    seen_calls.clear();
    failing = {{"start_writeback", "", 1, EIO}};
    const file_calls calls = fake_calls();
    outcome got;
    {
      const scoped_file_calls faked(calls);
      got = write_result(path(file), large);
    }
    EXPECT_TRUE(got.committed) << std::strerror(got.error);
    ASSERT_EQ(writebacks.size(), 1u);
    EXPECT_EQ(writebacks[0].first, 0);
    EXPECT_GE(writebacks[0].second, off_t{8} << 20);
    EXPECT_LT(writebacks[0].second, (off_t{8} << 20) + (1 << 16));
    EXPECT_EQ(fs::file_size(path(file)), large.size());
  }
}

TEST_F(ResultFile, AFifoIsOpenedOnceWithoutWaitingAndThenWrittenAsItIs) {
  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
  // A reader already there; the write must not wait for another.
  const int reader = open(path("pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  result_file target;
  int error = 0;
  ASSERT_TRUE(target.open(path("pipe"), &error)) << std::strerror(error);
  EXPECT_TRUE(target.in_place());
  EXPECT_EQ(target.write_some("0 1\n", 4), 4);
  EXPECT_TRUE(target.commit(&error));
  char got[8] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 4);
  EXPECT_STREQ(got, "0 1\n");
  close(reader);
  EXPECT_TRUE(fs::is_fifo(path("pipe")));
}

TEST_F(ResultFile, AfterItsCheckTheFileIsNeverLookedUpByNameAgain) {
  // Right after the open of the file, another process swaps its name with
  // that of a link to another file. Whatever follows (the write in place
  // of a file with another hard link, or the rename over a plain one) goes
  // to the file that was opened, never to the link's target.
  struct {
    const char* name;
    bool hard_link;
  } cases[] = {{"written in place", true}, {"replaced", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    std::ofstream(path("x")) << old_bytes;
    if (c.hard_link) fs::create_hard_link(path("x"), path("x-too"));
    std::ofstream(path("victim")) << "victim\n";
    fs::create_symlink(path("victim"), path("y"));
    file_calls calls = fake_calls();
    calls.fstat = [](int descriptor, struct stat* out) {
      const int got = real().fstat(descriptor, out);
      if (!swapped && name_of(descriptor) == "x") {
        swapped = true;
        const std::string folder =
            fs::path(std::filesystem::read_symlink("/proc/self/fd/" +
                                                   std::to_string(descriptor)))
                .parent_path();
        if (renameat2(AT_FDCWD, (folder + "/x").c_str(), AT_FDCWD,
                      (folder + "/y").c_str(), RENAME_EXCHANGE) != 0) {
          ADD_FAILURE() << "renameat2: " << std::strerror(errno);
        }
      }
      return got;
    };
    outcome got;
    {
      const scoped_file_calls faked(calls);
      got = write_result(path("x"), new_bytes_);
    }
    EXPECT_TRUE(got.committed) << std::strerror(got.error);
    EXPECT_EQ(read(path("victim")), "victim\n");
    if (c.hard_link) {
      // The file opened, now named y, and its other name.
      EXPECT_EQ(read(path("x-too")), new_bytes_);
      EXPECT_EQ(read(path("y")), new_bytes_);
    } else {
      // The rename took the name x, which the link held by then.
      EXPECT_FALSE(fs::is_symlink(path("x")));
      EXPECT_EQ(read(path("x")), new_bytes_);
    }
  }
}

}  // namespace
