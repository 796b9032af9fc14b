/*
 * Checks descriptor_input against real descriptors: a pipe that ends normally, and three
 * descriptors whose read fails. Each source is drained through an istream, which sees only an end
 * of input in both cases, so read_error has to tell them apart.
 */
#include "platform/console_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <istream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string read_all(descriptor_input& source) {
  std::istream in(&source);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(DescriptorInput, EndsAtTheEndOfAPipeWithoutAnError) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::string text = "1 a.txt\n7\n";
  ASSERT_EQ(write(ends[1], text.data(), text.size()),
            static_cast<ssize_t>(text.size()));
  descriptor_input source(ends[0]);
  // What the pipe holds is counted without a read that would wait.
  EXPECT_EQ(source.in_avail(), static_cast<std::streamsize>(text.size()));
  // The pipe ends only once its last write end is closed; with it open, read_all would wait
  // forever.
  ASSERT_EQ(close(ends[1]), 0);
  EXPECT_EQ(read_all(source), text);
  EXPECT_EQ(source.read_error(), 0);
  close(ends[0]);
}

TEST(DescriptorInput, KeepsTheErrnoOfAFailedRead) {
  // mkdtemp writes the chosen name over the X's, so the string must be modifiable.
  std::string folder_pattern =
      (fs::temp_directory_path() / "tabfunc-console-XXXXXX").string();
  ASSERT_NE(mkdtemp(folder_pattern.data()), nullptr);
  const fs::path folder = folder_pattern;
  const std::string file = (folder / "w.txt").string();
  const int folder_descriptor = open(folder.c_str(), O_RDONLY);
  const int write_only = open(file.c_str(), O_WRONLY | O_CREAT, 0600);
  int closed = open(file.c_str(), O_RDONLY);
  ASSERT_GE(folder_descriptor, 0);
  ASSERT_GE(write_only, 0);
  ASSERT_GE(closed, 0);
  // Closed only after the other opens: open returns the lowest free number, so an earlier close
  // could hand this one to another case.
  ASSERT_EQ(close(closed), 0);
  struct {
    const char* name;
    int descriptor;
    int error;
  } cases[] = {
      {"a closed descriptor", closed, EBADF},
      {"a folder", folder_descriptor, EISDIR},
      {"a file open for writing only", write_only, EBADF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    descriptor_input source(c.descriptor);
    EXPECT_EQ(read_all(source), "");
    EXPECT_EQ(source.read_error(), c.error);
    // The input stays ended, with the same reason.
    EXPECT_EQ(source.sgetc(), std::char_traits<char>::eof());
    EXPECT_EQ(source.read_error(), c.error);
  }
  close(folder_descriptor);
  close(write_only);
  fs::remove_all(folder);
}

}  // namespace
