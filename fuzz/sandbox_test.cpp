// Shows that the sandbox of the menu fuzz target holds: while its guard is
// alive no file outside the folder can be read, created or truncated, by
// the C library's calls, by file streams, or by the menu itself, whichever
// path reaches it (absolute, "..", a symbolic link, a folder descriptor),
// while paths inside the folder work as usual.

#include "fuzz/sandbox.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "main/menu.h"

namespace {

namespace fs = std::filesystem;

int failures = 0;
int checks = 0;

void expect(bool holds, const std::string& what) {
  ++checks;
  if (holds) return;
  ++failures;
  std::fprintf(stderr, "FAIL: %s\n", what.c_str());
}

std::string content(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

std::vector<std::string> listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// Every way of opening `path` fails with EACCES.
void expect_denied(const std::string& path) {
  const std::string what = "denied: " + path;
  {
    std::ifstream in(path);
    expect(!in.is_open(), what + " (ifstream)");
  }
  {
    std::ofstream out(path, std::ios::app);
    expect(!out.is_open(), what + " (ofstream, append)");
  }
  {
    std::ofstream out(path);
    expect(!out.is_open(), what + " (ofstream)");
  }
  for (const char* mode : {"r", "w", "a", "r+"}) {
    errno = 0;
    FILE* file = std::fopen(path.c_str(), mode);
    expect(file == nullptr && errno == EACCES, what + " (fopen " + mode + ")");
    if (file != nullptr) std::fclose(file);
  }
  for (int flags : {O_RDONLY, O_WRONLY | O_TRUNC, O_CREAT | O_WRONLY}) {
    errno = 0;
    int fd = open(path.c_str(), flags, 0644);
    expect(fd < 0 && errno == EACCES, what + " (open)");
    if (fd >= 0) close(fd);
    errno = 0;
    fd = openat(AT_FDCWD, path.c_str(), flags, 0644);
    expect(fd < 0 && errno == EACCES, what + " (openat)");
    if (fd >= 0) close(fd);
  }
  errno = 0;
  const int fd = creat(path.c_str(), 0644);
  expect(fd < 0 && errno == EACCES, what + " (creat)");
  if (fd >= 0) close(fd);
  errno = 0;
  expect(truncate(path.c_str(), 0) != 0 && errno == EACCES,
         what + " (truncate)");
}

void expect_allowed(const std::string& path) {
  {
    std::ofstream out(path);
    out << "inside\n";
    out.close();
    expect(!out.fail(), "allowed to write: " + path);
  }
  expect(content(path) == "inside\n", "allowed to read back: " + path);
}

}  // namespace

int main() {
  const std::string& folder = sandbox::folder();
  const std::string folder_name = fs::path(folder).filename().string();
  std::string pattern =
      (fs::path(folder).parent_path() / "tabfunc-outside-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string outside = pattern;
  const std::string outside_name = fs::path(outside).filename().string();
  const std::string victim = outside + "/victim";
  std::ofstream(victim) << "keep\n";
  // Absolute names outside of the test's own making, in place of a system
  // device and a system file, which a hole in the sandbox would let the
  // test replace or truncate: a device like /dev/full where a node can be
  // made, and a file.
  const std::string device = outside + "/full";
  struct stat full {};
  if (stat("/dev/full", &full) != 0 ||
      mknod(device.c_str(), S_IFCHR | 0666, full.st_rdev) != 0) {
    std::ofstream(device) << "keep\n";
  }
  const std::string system_file = outside + "/passwd";
  std::ofstream(system_file) << "keep\n";
  const std::string stray = fs::path(folder).parent_path() / "x";
  const bool stray_existed = fs::exists(stray);

  fs::create_directory(folder + "/sub");
  fs::create_symlink(victim, folder + "/link");
  fs::create_symlink(outside, folder + "/up");
  std::ofstream(folder + "/a.txt") << "3\n0 1\n1 3\n2 5\n";
  const int outside_fd = open(outside.c_str(), O_RDONLY | O_DIRECTORY);
  const std::string previous = fs::current_path();

  std::string menu_errors;
  {
    sandbox::guard guard;
    expect(fs::current_path() == folder, "the guard enters the folder");

    for (const std::string& path : std::vector<std::string>{
             victim, outside + "/new", "../" + outside_name + "/victim",
             "sub/../../" + outside_name + "/new", "../x", "link", "up/victim",
             "up/new", "/proc/self/cwd/a.txt", device, system_file, "/"}) {
      expect_denied(path);
    }
    errno = 0;
    const int fd = openat(outside_fd, "victim", O_RDONLY);
    expect(fd < 0 && errno == EACCES, "denied: victim by folder descriptor");
    if (fd >= 0) close(fd);

    for (const std::string& path : std::vector<std::string>{
             "b.txt", "./c.txt", "sub/d", "sub/../e.txt", folder + "/f.txt",
             "../" + folder_name + "/g.txt"}) {
      expect_allowed(path);
    }

    // The program itself, given names that point outside.
    std::istringstream console("1 " + victim + " 2 ../" + outside_name +
                               "/victim 1 link 1 a.txt 2 a.txt 3 " + outside +
                               "/new 3 ../x 4 " + device +
                               " 4 up/victim 3 r.txt 7");
    std::ostringstream screen;
    std::ostringstream errors;
    run_menu(console, screen, errors, false);
    menu_errors = errors.str();
  }

  expect(fs::current_path() == previous, "the guard returns to the folder");
  expect(content(victim) == "keep\n" && content(system_file) == "keep\n",
         "the files outside keep their content");
  std::vector<std::string> outside_names = listing(outside);
  std::sort(outside_names.begin(), outside_names.end());
  expect(outside_names == std::vector<std::string>{"full", "passwd", "victim"},
         "nothing is created outside");
  expect(stray_existed || !fs::exists(stray), "../x is not created");
  expect(content(folder + "/r.txt") == "0 2\n1 6\n2 10\n",
         "the menu writes inside the folder");
  std::istringstream lines(menu_errors);
  int denials = 0;
  for (std::string line; std::getline(lines, line);) {
    const bool denied =
        line.size() > 19 &&
        line.compare(line.size() - 19, 19, ": Permission denied") == 0;
    expect(denied, "menu diagnostic is a denial: " + line);
    denials += denied;
  }
  expect(denials == 7, "the menu meets seven denials");

  // The guard has ended: the file outside can be read again.
  expect(content(victim) == "keep\n", "after the guard, reading works");
  close(outside_fd);
  fs::remove_all(outside);
  sandbox::clear_folder();
  expect(listing(folder).empty(), "clear_folder empties the folder");

  std::printf("%d checks, %d failed\n", checks, failures);
  return failures == 0 ? 0 : 1;
}
