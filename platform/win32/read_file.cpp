// The Windows side of open_for_reading: fopen, and the size from the open
// file.

#include "platform/read_file.h"

#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

std::FILE* open_for_reading(const std::string& name, read_file_facts* facts,
                            int* error) {
  *error = 0;
  // Windows refuses to open a folder with "Permission denied"; say what it
  // is, as POSIX does.
  std::error_code ignored;
  if (std::filesystem::is_directory(name, ignored)) {
    *error = EISDIR;
    return nullptr;
  }
  errno = 0;
  std::FILE* file = std::fopen(name.c_str(), "r");
  if (file == nullptr) {
    *error = errno;
    return nullptr;
  }
  struct _stat64 now = {};
  facts->regular =
      _fstat64(_fileno(file), &now) == 0 && (now.st_mode & _S_IFMT) == _S_IFREG;
  facts->size = facts->regular ? static_cast<std::uintmax_t>(now.st_size) : 0;
  return file;
}

bool read_start_of_regular_file(const std::string& name, std::size_t bytes,
                                std::string* out) {
  // A pipe or a device read again would wait, or lose what it gives.
  std::error_code failed;
  if (!std::filesystem::is_regular_file(name, failed)) return false;
  std::ifstream head(name, std::ios::binary);
  if (!head) return false;
  out->assign(bytes, '\0');
  head.read(out->data(), static_cast<std::streamsize>(bytes));
  out->resize(static_cast<std::size_t>(head.gcount()));
  return true;
}
