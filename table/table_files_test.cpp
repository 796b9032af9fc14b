/*
 * Drives loads and writes of a table by name against real files in a temporary folder, which a
 * fixture makes before a test and removes after it. A monitor that keeps the fractions it is told,
 * and can say stop at a chosen question, shows both the progress reported and what an interrupted
 * transfer leaves behind. On POSIX, a file-size limit and replaced system calls make writes fail,
 * and the tests then check the reason given, the old content and stray temporaries. A second
 * fixture works in binary mode, so that line ends on disk are compared byte for byte.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include "platform/posix/file_calls.h"
#endif
#include "table/func.h"
#include "tests/portable_test_util.h"

namespace {

namespace fs = std::filesystem;

// Says stop at its `stop_at`-th question (never, for 0) and keeps the
// fractions it was told.
class recording_monitor : public work_monitor {
 public:
  explicit recording_monitor(std::size_t stop_at) : stop_at_(stop_at) {}
  // The fraction is stored first, so the size is the number of the question being answered: with
  // `stop_at_` 2 the answers are true, then false. With 0 the size is already 1 at the first
  // question and never matches. A third question after a stop at 2 would get true again, so a
  // transfer that kept asking would show in the size of `fractions`.
  bool keep_going(double fraction_done) override {
    fractions.push_back(fraction_done);
    return fractions.size() != stop_at_;
  }
  std::vector<double> fractions;

 private:
  std::size_t stop_at_;
};

// Equal neighbours pass, since a retry after a signal repeats its fraction. An unknown total is
// told as -1 and would fail here, so this suits regular files and writes, not loads from a pipe.
void expect_ascending_within_zero_and_one(const std::vector<double>& values) {
  ASSERT_FALSE(values.empty());
  EXPECT_EQ(values.front(), 0);
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(values[i], i == 0 ? 0 : values[i - 1]);
    EXPECT_LE(values[i], 1);
  }
}

// Each test in a fresh folder; the table files are large enough to take
// several reads and writes.
class TableFiles : public ::testing::Test {
 protected:
  static constexpr int points = 40000;

  // `big` is closed when this function returns and the small file's temporary stream at the end of
  // its statement, so a test body finds both files complete. With one-byte line ends big.txt takes
  // 463341 bytes; a read moves at most 131072, so loading it needs at least four.
  void SetUp() override {
    folder_ = make_temporary_folder("tabfunc-files");
    ASSERT_FALSE(folder_.empty());
    std::ofstream big(path("big.txt"));
    big << points << '\n';
    for (int i = 0; i < points; ++i) big << i << ' ' << 2 * i << '\n';
    std::ofstream(path("small.txt")) << "3\n0 1\n1 3\n2 5\n";
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string path(const char* name) const { return (folder_ / name).string(); }
  // Opened in text mode, so on Windows a CR LF comes back as "\n" and one expected string serves
  // every system. A missing file gives the same empty string as an empty one, which is why tests
  // check existence apart.
  static std::string read(const std::string& name) {
    std::ifstream in(name);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  }

  fs::path folder_;
};

TEST_F(TableFiles, AStoppedLoadKeepsTheTable) {
  func table;
  ASSERT_TRUE(table.input(path("small.txt"), nullptr));
  // Stopping at question 1 ends the load before a byte is read; stopping at 2 ends it after the
  // first read, with part of the table already taken in.
  for (const std::size_t stop_at : {std::size_t{1}, std::size_t{2}}) {
    SCOPED_TRACE(stop_at);
    recording_monitor monitor(stop_at);
    std::string why;
    EXPECT_FALSE(table.input(path("big.txt"), &why, &monitor));
    EXPECT_EQ(why, "interrupted");
    // No question may follow the one answered with stop: the stream buffer remembers the stop, and
    // the load returns before its closing question.
    EXPECT_EQ(monitor.fractions.size(), stop_at);
    EXPECT_EQ(table.count, 3);
    ASSERT_EQ(table.points.size(), 3u);
    EXPECT_EQ(table.points[2].y, 5);
  }
}

TEST_F(TableFiles, ALoadReportsTheShareOfTheFileRead) {
  recording_monitor monitor(0);
  func table;
  std::string why;
  ASSERT_TRUE(table.input(path("big.txt"), &why, &monitor));
  EXPECT_EQ(table.count, points);
  EXPECT_EQ(table.points.back().y, 2 * (points - 1));
  // Asked before each read and once more before the table is kept.
  EXPECT_GE(monitor.fractions.size(), 3u);
  expect_ascending_within_zero_and_one(monitor.fractions);
  // Either the reader asked once more after the last byte, giving size / size, or the load itself
  // asks with 1 before it keeps the table.
  EXPECT_EQ(monitor.fractions.back(), 1);
}

#ifdef _WIN32
// FIFOs, modes, symbolic and hard links and file-size limits are POSIX's.
TEST_F(TableFiles, AStoppedWriteLeavesEveryFileAsItWas) {
  GTEST_SKIP() << "needs a FIFO and a symbolic link, POSIX-only here";
}
TEST_F(TableFiles, AWriteReplacesTheFileKeepingItsModeItsLinkAndItsHardLinks) {
  GTEST_SKIP() << "needs POSIX modes and symbolic and hard links";
}
TEST_F(TableFiles, AFailedWriteKeepsTheOldFileWhereverItIsWritten) {
  GTEST_SKIP() << "needs a file-size limit (setrlimit), POSIX-only";
}
TEST_F(TableFiles, SaysWhatAWriteInPlaceLeaves) {
  GTEST_SKIP() << "needs hard links and the POSIX file calls' seam";
}
#else
// What each write leaves in the folder besides the files named: never a
// temporary.
std::vector<std::string> temporaries(const fs::path& folder) {
  // Matches the mark anywhere in an entry's name, so it finds a kept copy such as
  // ".shared.txt.tabfunc-old-" plus its letters as well. The folder's own name is not looked at.
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".tabfunc-") != std::string::npos) found.push_back(name);
  }
  return found;
}

TEST_F(TableFiles, AStoppedWriteLeavesEveryFileAsItWas) {
  func table;
  ASSERT_TRUE(table.input(path("big.txt"), nullptr));
  std::ofstream(path("target.txt")) << "old\n";
  fs::create_symlink("target.txt", path("link.txt"));
  std::ofstream(path("existing.txt")) << "old\n";
  // A pipe stands for any file that is not regular, such as a device; a
  // reader holds it open so that opening it for writing does not wait.
  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
  // Without O_NONBLOCK this open would itself wait for a writer, which only this same thread could
  // become.
  const int reader = open(path("pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // Stopping at question 2 lets one piece go out first, so there is a partial write to discard.
  // The pipe stops at 1, before any byte: nothing reads from `reader`, so a write larger than the
  // pipe holds could wait forever.
  struct {
    const char* name;
    std::string file;
    std::size_t stop_at;
    bool exists_after;
  } cases[] = {
      {"a file it would create", path("fresh.txt"), 2, false},
      {"a file it would replace", path("existing.txt"), 2, true},
      {"a link to a file", path("link.txt"), 2, true},
      {"a pipe", path("pipe"), 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recording_monitor monitor(c.stop_at);
    std::string why;
    EXPECT_FALSE(table.output(c.file, &why, &monitor));
    EXPECT_EQ(why, "interrupted");
    // `exists` follows links, so for the link this asks about target.txt; that the link itself
    // survives is checked after the loop.
    EXPECT_EQ(fs::exists(c.file), c.exists_after);
    EXPECT_EQ(temporaries(folder_), std::vector<std::string>());
  }
  close(reader);
  EXPECT_TRUE(fs::is_fifo(path("pipe")));
  EXPECT_EQ(read(path("existing.txt")), "old\n");
  EXPECT_TRUE(fs::is_symlink(path("link.txt")));
  EXPECT_EQ(read(path("target.txt")), "old\n");
}

TEST_F(TableFiles, AWriteReplacesTheFileKeepingItsModeItsLinkAndItsHardLinks) {
  func table;
  ASSERT_TRUE(table.input(path("small.txt"), nullptr));
  // The count line of small.txt is missing here: a table is written as its points alone.
  const std::string written = "0 1\n1 3\n2 5\n";
  std::ofstream(path("private.txt")) << "old\n";
  ASSERT_EQ(chmod(path("private.txt").c_str(), 0640), 0);
  std::ofstream(path("target.txt")) << "old\n";
  fs::create_symlink("target.txt", path("link.txt"));
  // A link to a file that does not exist yet makes that file.
  fs::create_symlink("made.txt", path("dangling.txt"));
  std::ofstream(path("shared.txt")) << "old\n";
  fs::create_hard_link(path("shared.txt"), path("other-name.txt"));
  // The inode is noted before the write, as it tells a file written in place from a new one
  // renamed over the old name.
  struct stat shared = {};
  ASSERT_EQ(stat(path("shared.txt").c_str(), &shared), 0);
  for (const char* name :
       {"private.txt", "link.txt", "dangling.txt", "shared.txt"}) {
    SCOPED_TRACE(name);
    std::string why;
    EXPECT_TRUE(table.output(path(name), &why)) << why;
    EXPECT_EQ(read(path(name)), written);
  }
  // 0640 in the library's terms. The mask keeps the permission bits and leaves out anything else
  // the status may carry.
  EXPECT_EQ(
      fs::status(path("private.txt")).permissions() & fs::perms::mask,
      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_TRUE(fs::is_symlink(path("link.txt")));
  EXPECT_EQ(read(path("target.txt")), written);
  EXPECT_TRUE(fs::is_symlink(path("dangling.txt")));
  EXPECT_EQ(read(path("made.txt")), written);
  // Written in place: the other name sees the same file.
  struct stat after = {};
  ASSERT_EQ(stat(path("shared.txt").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, shared.st_ino);
  EXPECT_EQ(read(path("other-name.txt")), written);
  EXPECT_EQ(temporaries(folder_), std::vector<std::string>());
}

// A file-size limit below the table's size, with SIGXFSZ ignored as the
// program has it, makes every write past it fail with EFBIG.
class file_size_limit {
 public:
  explicit file_size_limit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved_;
    // Only the soft limit is lowered. An unprivileged process may raise that again up to the hard
    // limit, but could not raise a lowered hard limit, and the destructor has to restore it.
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  // A copy would restore the limit and the signal handler a second time, possibly while the first
  // object still needs its own.
  file_size_limit(const file_size_limit&) = delete;
  file_size_limit& operator=(const file_size_limit&) = delete;
  ~file_size_limit() {
    // The limit goes back before the handler does: with the default action restored first, a write
    // past the limit would end the process.
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  struct rlimit saved_ = {};
  void (*previous_)(int) = SIG_DFL;
};

TEST_F(TableFiles, AFailedWriteKeepsTheOldFileWhereverItIsWritten) {
  func table;
  ASSERT_TRUE(table.input(path("big.txt"), nullptr));
  std::ofstream(path("existing.txt")) << "old\n";
  std::ofstream(path("shared.txt")) << "old\n";
  fs::create_hard_link(path("shared.txt"), path("other-name.txt"));
  struct {
    const char* name;
    const char* file;
    const char* why;
    const char* left;
    bool exists_after;
  } cases[] = {
      {"a file it would create", "fresh.txt", "File too large", "", false},
      {"a file it would replace", "existing.txt", "File too large", "old\n",
       true},
      {"a file with another hard link", "shared.txt", "File too large", "old\n",
       true},
  };
  // Set after the input files are made and loaded, as big.txt would not fit under it. The table
  // needs 463335 bytes against 65536 allowed, while the four old bytes fit easily, so copying them
  // or putting them back is not what fails.
  file_size_limit limit(1 << 16);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    EXPECT_FALSE(table.output(path(c.file), &why));
    // The whole message is compared, so this also proves that no note about an incomplete file
    // follows the reason.
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(fs::exists(path(c.file)), c.exists_after);
    if (c.exists_after) {
      EXPECT_EQ(read(path(c.file)), c.left);
    }
    EXPECT_EQ(temporaries(folder_), std::vector<std::string>());
  }
}

// The write fails where a case says: the copy of the old bytes cannot be
// made, or the write fails and so does the putting back of those bytes.
bool copy_fails = false;
// Calls of `failing_write` in the current case. The replaced calls have fixed parameters, so the
// case reaches them through these two globals, which the loop must set before each write.
int writes = 0;
int failing_openat(int folder, const char* name, int flags, mode_t mode) {
  if (copy_fails && std::strstr(name, ".tabfunc-old-") != nullptr) {
    errno = ENOSPC;
    return -1;
  }
  // This relies on `system_file_calls()` giving the system's own calls even while the fakes are in
  // use; otherwise the function would call itself without end.
  return system_file_calls().openat(folder, name, flags, mode);
}
ssize_t failing_write(int descriptor, const void* bytes, std::size_t size) {
  // Fails exactly the second call and lets later ones through. When `copy_fails` is set the count
  // is not touched, so that case meets no failure here.
  if (!copy_fails && ++writes == 2) {
    errno = EIO;
    return -1;
  }
  return system_file_calls().write(descriptor, bytes, size);
}
// With this failing too, the discard after a failed write cannot restore the file and reports it
// as partial. The reason in the message still comes from the failed write.
ssize_t failing_pwrite(int descriptor, const void* bytes, std::size_t size,
                       off_t offset) {
  // Only the old bytes put back are written so.
  static_cast<void>(descriptor);
  static_cast<void>(bytes);
  static_cast<void>(size);
  static_cast<void>(offset);
  errno = EIO;
  return -1;
}

TEST_F(TableFiles, SaysWhatAWriteInPlaceLeaves) {
  func table;
  ASSERT_TRUE(table.input(path("big.txt"), nullptr));
  file_calls calls = system_file_calls();
  calls.openat = failing_openat;
  calls.write = failing_write;
  calls.pwrite = failing_pwrite;
  // `why` is the start of the message: in the second case it ends just before the random letters
  // of the copy's name. The folder is made canonical because the message names the copy by its
  // resolved path, which differs if the temporary folder lies behind a link.
  struct {
    const char* name;
    bool copy_fails;
    std::string why;
    std::string left;
  } cases[] = {
      {"no copy", true,
       "No space left on device; no copy of the old file could be kept to "
       "write it in place",
       "old\n"},
      {"old bytes that cannot be put back", false,
       "Input/output error; the file is left incomplete, its old content in " +
           (fs::canonical(folder_) / ".shared.txt.tabfunc-old-").string(),
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both names go, since the previous case may have changed the file they share and creating a
    // hard link fails when its name exists.
    fs::remove(path("shared.txt"));
    fs::remove(path("other-name.txt"));
    std::ofstream(path("shared.txt")) << "old\n";
    fs::create_hard_link(path("shared.txt"), path("other-name.txt"));
    copy_fails = c.copy_fails;
    writes = 0;
    std::string why;
    {
      const scoped_file_calls faked(calls);
      EXPECT_FALSE(table.output(path("shared.txt"), &why));
    }
    // The copy's random letters.
    ASSERT_GE(why.size(), c.why.size());
    EXPECT_EQ(why.substr(0, c.why.size()), c.why);
    // With the start already matched, the length shows that nothing but the six letters follows,
    // or nothing at all when no copy was made.
    EXPECT_EQ(why.size(), c.why.size() + (c.copy_fails ? 0 : 6));
    if (c.copy_fails) {
      EXPECT_EQ(read(path("shared.txt")), c.left);
      EXPECT_EQ(temporaries(folder_), std::vector<std::string>());
    } else {
      // The first " in " of this message stands right before the path, and 4 is its length. The
      // other case's message has one in "in place", but does not come here.
      const std::string kept = why.substr(why.find(" in ") + 4);
      EXPECT_EQ(read(kept), "old\n");
      // Left in the folder, the copy would be counted by `temporaries` in any case that came
      // after.
      fs::remove(kept);
    }
  }
}

#endif

TEST_F(TableFiles, AWriteReportsTheShareOfLinesWritten) {
  func table;
  ASSERT_TRUE(table.input(path("big.txt"), nullptr));
  recording_monitor monitor(0);
  std::string why;
  ASSERT_TRUE(table.output(path("out.txt"), &why, &monitor));
  EXPECT_GE(monitor.fractions.size(), 3u);
  expect_ascending_within_zero_and_one(monitor.fractions);
  // The last question comes before the last piece is written.
  EXPECT_LT(monitor.fractions.back(), 1);
  // The last piece is at most 131072 of 463335 bytes on POSIX, under a third, so well over half
  // the lines are done when the last question comes. The count is an estimate from the start of
  // each piece: 529 line ends in the first 4096 bytes would make a full first piece count as 529 *
  // 32 = 16928 lines.
  EXPECT_GT(monitor.fractions.back(), 0.5);
  const std::string text = read(path("out.txt"));
  EXPECT_EQ(text.substr(0, 10), "0 0\n1 2\n2 ");
  EXPECT_EQ(text.substr(text.size() - 12), "39999 79998\n");
}

}  // namespace

// Line ends of the files on disk: a result file ends its lines as the
// system's text files do (CR LF on Windows), and a table file loads with
// either.
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
const std::string line_end = "\r\n";
#else
const std::string line_end = "\n";
#endif

class LineEnds : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = make_temporary_folder("tabfunc-line-ends");
    ASSERT_FALSE(folder_.empty());
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string path(const char* name) const { return (folder_ / name).string(); }
  static void write_bytes(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  // Binary mode matters here: text mode on Windows would turn CR LF into LF and hide the very
  // bytes under test.
  static std::string read_bytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in),
            std::istreambuf_iterator<char>()};
  }

  fs::path folder_;
};

// Large enough for the writer's direct pieces and many reads, where a line
// end split between two reads or a count of written bytes that includes
// the added CRs would show.
constexpr int many = 40000;

// Uses y = 2x + 1, so a count of 2 with "\n" gives "2\n0 1\n1 3\n".
std::string table_text(int count, const std::string& end) {
  std::string text = std::to_string(count) + end;
  for (int i = 0; i < count; ++i) {
    text += std::to_string(i) + " " + std::to_string(2 * i + 1) + end;
  }
  return text;
}

TEST_F(LineEnds, AResultFileEndsItsLinesAsTheSystemDoes) {
  func table;
  write_bytes(path("in.txt"), table_text(many, "\n"));
  std::string why;
  ASSERT_TRUE(table.input(path("in.txt"), &why)) << why;
  ASSERT_TRUE(table.output(path("out.txt"), &why)) << why;
  const std::string written = read_bytes(path("out.txt"));
  std::string expected = table_text(many, line_end);
  // Drops the count line, which a table file starts with but a written result does not have.
  expected.erase(0, expected.find(line_end) + line_end.size());
  // A line end that is wrong throughout shows here as a difference of 40000 bytes, one for each
  // line. The contents are then compared as a bool, so a mismatch does not print two texts of
  // nearly half a megabyte.
  EXPECT_EQ(written.size(), expected.size());
  EXPECT_TRUE(written == expected);
}

TEST_F(LineEnds, ATableFileLoadsWithEitherLineEnd) {
  const struct {
    const char* name;
    std::string end;
  } cases[] = {{"LF", "\n"}, {"CR LF", "\r\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes(path("in.txt"), table_text(many, c.end));
    func table;
    std::string why;
    ASSERT_TRUE(table.input(path("in.txt"), &why)) << why;
    ASSERT_EQ(table.count, many);
    ASSERT_EQ(table.points.size(), static_cast<std::size_t>(many));
    // Point 1 has y = 2 * 1 + 1 = 3. The last point, 39999 79999, shows that the reading stayed in
    // step through to the final line.
    EXPECT_EQ(table.points[1].y, 3);
    EXPECT_EQ(table.points.back().x, many - 1);
    EXPECT_EQ(table.points.back().y, 2 * many - 1);
  }
}

}  // namespace
