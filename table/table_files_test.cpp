#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "table/func.h"

namespace {

namespace fs = std::filesystem;

// Says stop at its `stop_at`-th question (never, for 0) and keeps the
// fractions it was told.
class recording_monitor : public work_monitor {
 public:
  explicit recording_monitor(std::size_t stop_at) : stop_at_(stop_at) {}
  bool keep_going(double fraction_done) override {
    fractions.push_back(fraction_done);
    return fractions.size() != stop_at_;
  }
  std::vector<double> fractions;

 private:
  std::size_t stop_at_;
};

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

  void SetUp() override {
    std::string pattern =
        (fs::temp_directory_path() / "tabfunc-files-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    std::ofstream big(path("big.txt"));
    big << points << '\n';
    for (int i = 0; i < points; ++i) big << i << ' ' << 2 * i << '\n';
    std::ofstream(path("small.txt")) << "3\n0 1\n1 3\n2 5\n";
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string path(const char* name) const { return (folder_ / name).string(); }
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
  for (const std::size_t stop_at : {std::size_t{1}, std::size_t{2}}) {
    SCOPED_TRACE(stop_at);
    recording_monitor monitor(stop_at);
    std::string why;
    EXPECT_FALSE(table.input(path("big.txt"), &why, &monitor));
    EXPECT_EQ(why, "interrupted");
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
  EXPECT_EQ(monitor.fractions.back(), 1);
}

TEST_F(TableFiles, AStoppedWriteRemovesOnlyARegularFileItBegan) {
  func table;
  ASSERT_TRUE(table.input(path("big.txt"), nullptr));
  std::ofstream(path("target.txt")) << "old\n";
  fs::create_symlink("target.txt", path("link.txt"));
  std::ofstream(path("existing.txt")) << "old\n";
  // A pipe stands for any file that is not regular, such as a device; a
  // reader holds it open so that opening it for writing does not wait.
  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
  const int reader = open(path("pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  struct {
    const char* name;
    std::string file;
    std::size_t stop_at;
    bool exists_after;
  } cases[] = {
      {"a file it creates", path("fresh.txt"), 2, false},
      {"a file it empties", path("existing.txt"), 2, false},
      {"a link to a file", path("link.txt"), 2, true},
      {"a pipe", path("pipe"), 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recording_monitor monitor(c.stop_at);
    std::string why;
    EXPECT_FALSE(table.output(c.file, &why, &monitor));
    EXPECT_EQ(why, "interrupted");
    EXPECT_EQ(fs::exists(c.file), c.exists_after);
  }
  close(reader);
  EXPECT_TRUE(fs::is_fifo(path("pipe")));
  // The link stays, and the file it names holds nothing half-written.
  EXPECT_TRUE(fs::is_symlink(path("link.txt")));
  EXPECT_EQ(fs::file_size(path("target.txt")), 0u);
}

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
  EXPECT_GT(monitor.fractions.back(), 0.5);
  const std::string text = read(path("out.txt"));
  EXPECT_EQ(text.substr(0, 10), "0 0\n1 2\n2 ");
  EXPECT_EQ(text.substr(text.size() - 12), "39999 79998\n");
}

}  // namespace
