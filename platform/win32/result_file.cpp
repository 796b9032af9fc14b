// The Windows side of result_file: a temporary made with _O_EXCL beside the
// file, moved over it with std::filesystem::rename (MoveFileEx with
// MOVEFILE_REPLACE_EXISTING), once _commit has flushed it to the disk.
// Links, owners and permission bits are not carried over. A regular file
// is never written in place: where no temporary can be made beside it, no
// copy of it could be kept either.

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
  close_all();
}

void result_file::close_all() {
  if (descriptor_ >= 0) _close(descriptor_);
  descriptor_ = -1;
}

bool result_file::open(const std::string& name, int* error) {
  *error = 0;
  target_ = name;
  std::error_code failed;
  const fs::file_status status = fs::status(name, failed);
  const bool exists = fs::exists(status);
  regular_ = !exists || fs::is_regular_file(status);
  in_place_ = !regular_;
  int made = 0;
  if (!in_place_) {
    const fs::path target(name);
    const std::string base =
        target.filename().string().substr(0, max_kept_name);
    const fs::path folder = target.parent_path();
    for (int tries = 0; tries < max_name_tries && descriptor_ < 0; ++tries) {
      temporary_ =
          (folder / ("." + base + ".tabfunc-" + random_letters(6))).string();
      // Text mode, as the stream of a file opened with "w".
      descriptor_ =
          _open(temporary_.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_TEXT,
                _S_IREAD | _S_IWRITE);
      made = errno;
      if (descriptor_ < 0 && errno != EEXIST) break;
    }
    if (descriptor_ >= 0) {
      open_ = true;
      return true;
    }
    temporary_.clear();
    if (exists) {
      // Written in place, it would lose its old bytes on a failure.
      *error = as_posix_says(name, made != 0 ? made : EACCES);
      no_copy_ = true;
      return false;
    }
  }
  // A device, or a file made here because no temporary could be.
  const int flags = exists ? _O_WRONLY | _O_TRUNC | _O_TEXT
                           : _O_WRONLY | _O_CREAT | _O_EXCL | _O_TEXT;
  errno = 0;
  descriptor_ = _open(name.c_str(), flags, _S_IREAD | _S_IWRITE);
  if (descriptor_ < 0) {
    *error = as_posix_says(name, errno != 0 ? errno : EACCES);
    return false;
  }
  in_place_ = true;
  created_ = !exists;
  open_ = true;
  return true;
}

long long result_file::write_some(const char* text, std::size_t length) {
  return _write(descriptor_, text, static_cast<unsigned>(length));
}

bool result_file::commit(int* error) {
  if (!open_) return false;
  if (!in_place_) {
    // The bytes on the disk before the name: a power cut after the rename
    // must not find the file empty or cut short. The handle is closed
    // first, as Windows renames no file that is still open.
    const bool flushed = _commit(descriptor_) == 0;
    const int flush_error = flushed ? 0 : errno;
    close_all();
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
  close_all();
  return true;
}

result_file::leftover result_file::discard() {
  if (!open_) return left_;
  open_ = false;
  close_all();
  std::error_code ignored;
  if (!in_place_) {
    fs::remove(temporary_, ignored);
    left_ = leftover::untouched;
  } else if (created_) {
    fs::remove(target_, ignored);
    left_ = leftover::untouched;
  } else {
    left_ = leftover::as_it_is;
  }
  return left_;
}
