#include "tests/portable_test_util.h"

#include <filesystem>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

std::string make_temporary_folder(const std::string& prefix) {
  std::error_code failed;
  const fs::path base = fs::temp_directory_path(failed);
  if (failed) return "";
#ifdef _WIN32
  // No mkdtemp: a random name, taken only when the folder did not exist.
  static std::mt19937_64 random{std::random_device{}()};
  constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix + "-";
    for (int i = 0; i < 6; ++i) name += letters[random() % 36];
    const fs::path folder = base / name;
    if (fs::create_directory(folder, failed)) return folder.string();
  }
  return "";
#else
  std::string pattern = (base / (prefix + "-XXXXXX")).string();
  return mkdtemp(pattern.data()) != nullptr ? pattern : "";
#endif
}

std::size_t open_descriptor_count() {
  std::size_t open = 0;
#ifdef _WIN32
  // The C runtime's descriptors, the ones fopen and _open hand out.
  for (int descriptor = 0; descriptor < 2048; ++descriptor) {
    if (_get_osfhandle(descriptor) != -1) ++open;
  }
#else
  // Linux lists them in /proc, the BSDs and macOS in /dev/fd.
  const fs::path listing =
      fs::exists("/proc/self/fd") ? "/proc/self/fd" : "/dev/fd";
  for (auto entry = fs::directory_iterator(listing);
       entry != fs::directory_iterator(); ++entry) {
    ++open;
  }
#endif
  return open;
}

bool make_full_device(const std::string& path) {
#ifdef _WIN32
  (void)path;
  return false;
#else
  struct stat full {};
  if (stat("/dev/full", &full) != 0 || !S_ISCHR(full.st_mode)) return false;
  if (mknod(path.c_str(), S_IFCHR | 0666, full.st_rdev) == 0) {
    // A file system mounted without devices refuses to open it.
    const int device = open(path.c_str(), O_WRONLY);
    if (device >= 0) {
      close(device);
      return true;
    }
    unlink(path.c_str());
  }
  return false;
#endif
}
