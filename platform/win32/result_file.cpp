// The Windows side of result_file: a temporary made with _O_EXCL beside the
// file, moved over it with std::filesystem::rename (MoveFileEx with
// MOVEFILE_REPLACE_EXISTING), once _commit has flushed it to the disk.
// Links, owners and permission bits are not carried over.

#include "platform/result_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

constexpr int max_name_tries = 100;
constexpr std::size_t max_kept_name = 200;

std::string random_letters(std::size_t count) {
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937_64 source(std::random_device{}());
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += letters[source() % (sizeof letters - 1)];
  }
  return text;
}

// Windows refuses to open a folder with "Permission denied"; say what it
// is, as POSIX does.
int as_posix_says(const std::string& name, int error) {
  std::error_code ignored;
  return error == EACCES && fs::is_directory(name, ignored) ? EISDIR : error;
}

}  // namespace

result_file::~result_file() {
  if (open_) discard();
  if (kept_ >= 0) _close(kept_);
}

std::FILE* result_file::open(const std::string& name, int* error) {
  *error = 0;
  target_ = name;
  std::error_code failed;
  const fs::file_status status = fs::status(name, failed);
  const bool exists = fs::exists(status);
  in_place_ = exists && !fs::is_regular_file(status);
  int descriptor = -1;
  if (!in_place_) {
    const fs::path target(name);
    const std::string base =
        target.filename().string().substr(0, max_kept_name);
    const fs::path folder = target.parent_path();
    for (int tries = 0; tries < max_name_tries && descriptor < 0; ++tries) {
      temporary_ =
          (folder / ("." + base + ".tabfunc-" + random_letters(6))).string();
      // Text mode, as the stream of a file opened with "w".
      descriptor =
          _open(temporary_.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_TEXT,
                _S_IREAD | _S_IWRITE);
      if (descriptor < 0 && errno != EEXIST) break;
    }
    in_place_ = descriptor < 0;
  }
  if (in_place_) {
    temporary_.clear();
    std::FILE* file = std::fopen(name.c_str(), "w");
    if (file == nullptr) {
      *error = as_posix_says(name, errno != 0 ? errno : EACCES);
      return nullptr;
    }
    regular_ = fs::is_regular_file(name, failed);
    created_ = !exists && regular_;
    open_ = true;
    return file;
  }
  // Kept past the stream's close, to flush the bytes to the disk at commit.
  kept_ = _dup(descriptor);
  std::FILE* file = _fdopen(descriptor, "w");
  if (file == nullptr) {
    *error = as_posix_says(name, errno != 0 ? errno : ENOMEM);
    _close(descriptor);
    open_ = true;
    discard();
    return nullptr;
  }
  open_ = true;
  return file;
}

bool result_file::commit(int* error) {
  if (!open_) return false;
  if (!in_place_) {
    // The bytes on the disk before the name: a power cut after the rename
    // must not find the file empty or cut short. The handle is closed
    // first, as Windows renames no file that is still open.
    const bool flushed = kept_ >= 0 && _commit(kept_) == 0;
    const int flush_error = flushed ? 0 : kept_ < 0 ? EBADF : errno;
    if (kept_ >= 0) _close(kept_);
    kept_ = -1;
    if (!flushed) {
      *error = flush_error;
      discard();
      return false;
    }
    std::error_code failed;
    fs::rename(temporary_, target_, failed);
    if (failed) {
      const std::error_condition reason = failed.default_error_condition();
      *error = reason.category() == std::generic_category() ? reason.value()
                                                            : EACCES;
      discard();
      return false;
    }
  }
  open_ = false;
  return true;
}

result_file::leftover result_file::discard() {
  open_ = false;
  std::error_code ignored;
  if (!in_place_) {
    fs::remove(temporary_, ignored);
    return leftover::untouched;
  }
  if (!regular_) return leftover::as_it_is;
  if (created_) {
    fs::remove(target_, ignored);
    return leftover::untouched;
  }
  fs::resize_file(target_, 0, ignored);
  return ignored ? leftover::partial : leftover::emptied;
}
