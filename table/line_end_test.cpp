// Line ends of the files on disk: a result file ends its lines as the
// system's text files do (CR LF on Windows), and a table file loads with
// either.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "table/func.h"
#include "tests/portable_test_util.h"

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
  expected.erase(0, expected.find(line_end) + line_end.size());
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
    EXPECT_EQ(table.points[1].y, 3);
    EXPECT_EQ(table.points.back().x, many - 1);
    EXPECT_EQ(table.points.back().y, 2 * many - 1);
  }
}

}  // namespace
