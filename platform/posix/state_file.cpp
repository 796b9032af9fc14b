// The POSIX side of state_file: the folder walked and checked once and
// held, the file read and replaced through it, a flock on the folder
// between two runs' saves.

#include "platform/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/posix/file_calls.h"
#include "platform/posix/path_walk.h"

namespace {

// How long a save waits for another run's save to end: 100 steps of 10 ms.
constexpr int lock_tries = 100;
constexpr long lock_step_ns = 10000000;

// Why a folder or a file of the user's state is not his alone.
state_file::refusal refusal_of(const struct stat& seen) {
  if (S_ISLNK(seen.st_mode)) return state_file::refusal::link;
  if (seen.st_uid != geteuid()) return state_file::refusal::other_owner;
  if ((seen.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return state_file::refusal::others_may_write;
  }
  return state_file::refusal::none;
}

std::string joined(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name
                                                : folder + "/" + name;
}

// The whole of an open file, from its start; false on a failure.
bool read_all(int descriptor, std::string* out) {
  const file_calls& calls = file_system();
  std::string piece(std::size_t{1} << 16, '\0');
  for (off_t offset = 0;;) {
    const ssize_t got =
        calls.pread(descriptor, piece.data(), piece.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    out->append(piece, 0, static_cast<std::size_t>(got));
    offset += got;
  }
}

// Waits until no other run holds the lock of `descriptor`, a second at
// most: a run stuck in its save must not keep this one from its own.
void take_turn(int descriptor) {
  const file_calls& calls = file_system();
  for (int tries = 0; tries < lock_tries; ++tries) {
    if (calls.try_lock(descriptor) == 0 || errno != EWOULDBLOCK) return;
    const struct timespec step = {0, lock_step_ns};
    nanosleep(&step, nullptr);
  }
}

}  // namespace

state_file::~state_file() {
  done_reading();
  if (folder_ >= 0) file_system().close(folder_);
}

bool state_file::open(const std::string& folder, const std::string& name,
                      refusal* refused, std::string* refused_path) {
  const file_calls& calls = file_system();
  *refused = refusal::none;
  refused_path->clear();
  name_ = name;
  const std::size_t slash = folder.find_last_of('/');
  const std::string parent = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                          : folder.substr(0, slash);
  const std::string leaf =
      slash == std::string::npos ? folder : folder.substr(slash + 1);
  if (leaf.empty() || leaf == "." || leaf == ".." || name.empty()) {
    return false;
  }
  walked_name walked;
  int error = 0;
  if (!walk_name(parent, true, &walked, &error)) return false;
  struct stat seen = {};
  if (calls.fstatat(walked.folder.get(), leaf.c_str(), &seen,
                    AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return false;
    if (calls.mkdirat(walked.folder.get(), leaf.c_str(), 0700) != 0 &&
        errno != EEXIST) {
      return false;
    }
    if (calls.fstatat(walked.folder.get(), leaf.c_str(), &seen,
                      AT_SYMLINK_NOFOLLOW) != 0) {
      return false;
    }
  }
  *refused = refusal_of(seen);
  if (*refused != refusal::none) {
    *refused_path = folder;
    return false;
  }
  struct stat now = {};
  folder_ = S_ISDIR(seen.st_mode)
                ? open_seen(walked.folder.get(), leaf, &seen,
                            O_RDONLY | O_DIRECTORY, &now, &error)
                : -1;
  if (folder_ < 0) return false;
  if (calls.fstatat(folder_, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) == 0) {
    *refused = refusal_of(seen);
    if (*refused != refusal::none) *refused_path = joined(folder, name);
    if (*refused != refusal::none || !S_ISREG(seen.st_mode)) {
      calls.close(folder_);
      folder_ = -1;
      return false;
    }
  } else if (errno != ENOENT) {
    calls.close(folder_);
    folder_ = -1;
    return false;
  }
  return true;
}

std::string state_file::reading_name() {
  const file_calls& calls = file_system();
  done_reading();
  struct stat seen = {};
  if (folder_ < 0 ||
      calls.fstatat(folder_, name_.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0 ||
      refusal_of(seen) != refusal::none || !S_ISREG(seen.st_mode)) {
    return "";
  }
  struct stat now = {};
  int error = 0;
  reading_ =
      open_seen(folder_, name_, &seen, O_RDONLY | O_NONBLOCK, &now, &error);
  // The descriptor's own name: the system's, never a path of the user's.
  return reading_ < 0 ? "" : "/dev/fd/" + std::to_string(reading_);
}

void state_file::done_reading() {
  if (reading_ >= 0) file_system().close(reading_);
  reading_ = -1;
}

bool state_file::replace(
    const std::function<bool(const std::string& now, std::FILE* out)>& write) {
  const file_calls& calls = file_system();
  if (folder_ < 0) return false;
  // A lock of this open's own, let go when it closes.
  owned_descriptor turn(
      calls.openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (turn.get() >= 0) take_turn(turn.get());
  std::string now;
  struct stat seen = {};
  if (calls.fstatat(folder_, name_.c_str(), &seen, AT_SYMLINK_NOFOLLOW) == 0) {
    if (refusal_of(seen) != refusal::none || !S_ISREG(seen.st_mode)) {
      return false;
    }
    struct stat opened = {};
    int error = 0;
    const owned_descriptor old(open_seen(
        folder_, name_, &seen, O_RDONLY | O_NONBLOCK, &opened, &error));
    if (old.get() < 0 || !read_all(old.get(), &now)) return false;
  } else if (errno != ENOENT) {
    return false;
  }
  std::string temporary;
  int error = 0;
  const int made =
      make_fresh_file(folder_, name_, "", 0600, &temporary, &error);
  if (made < 0) return false;
  std::FILE* out = fdopen(made, "w");
  if (out == nullptr) calls.close(made);
  bool written = out != nullptr && write(now, out) && std::fflush(out) == 0 &&
                 calls.fsync(fileno(out)) == 0;
  written = (out == nullptr || std::fclose(out) == 0) && written;
  if (!written ||
      calls.renameat(folder_, temporary.c_str(), folder_, name_.c_str()) != 0) {
    calls.unlinkat(folder_, temporary.c_str(), 0);
    return false;
  }
  calls.fsync(folder_);
  return true;
}
