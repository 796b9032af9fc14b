// The POSIX side of open_for_reading: the name walked, the file opened
// once from its folder and told by fstat.

#include "platform/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/posix/file_calls.h"
#include "platform/posix/path_walk.h"

namespace {

// Walks of a name whose last part changes under them before giving up
// with EAGAIN.
constexpr int max_walks = 10;

}  // namespace

namespace {

// Opens `name` as open_for_reading does, with `flags` besides O_RDONLY; -1
// with *error set on failure. *now is what the open file is.
int open_walked_for_reading(const std::string& name, int flags,
                            struct stat* now, int* error) {
  for (int walks = 0;; ++walks) {
    walked_name walked;
    if (!walk_name(name, false, &walked, error)) return -1;
    if (!walked.exists) {
      *error = ENOENT;
      return -1;
    }
    // A link of /proc's (/dev/stdin) is followed to the open file it names.
    const struct stat* seen =
        walked.what == walked_name::kind::file ? &walked.seen : nullptr;
    const int descriptor = open_seen(walked.folder.get(), walked.last, seen,
                                     O_RDONLY | flags, now, error);
    if (descriptor >= 0 || *error != EAGAIN || walks == max_walks) {
      return descriptor;
    }
  }
}

}  // namespace

std::FILE* open_for_reading(const std::string& name, read_file_facts* facts,
                            int* error) {
  const file_calls& calls = file_system();
  *error = 0;
  struct stat now = {};
  const int descriptor = open_walked_for_reading(name, 0, &now, error);
  if (descriptor < 0) return nullptr;
  if (S_ISDIR(now.st_mode)) {
    calls.close(descriptor);
    *error = EISDIR;
    return nullptr;
  }
  facts->regular = S_ISREG(now.st_mode);
  facts->size = facts->regular ? static_cast<std::uintmax_t>(now.st_size) : 0;
  std::FILE* file = fdopen(descriptor, "r");
  if (file == nullptr) {
    *error = errno != 0 ? errno : ENOMEM;
    calls.close(descriptor);
  }
  return file;
}

bool read_start_of_regular_file(const std::string& name, std::size_t bytes,
                                std::string* out) {
  const file_calls& calls = file_system();
  int error = 0;
  struct stat now = {};
  // A FIFO opened so does not wait for its writer; it is not read.
  const int descriptor =
      open_walked_for_reading(name, O_NONBLOCK, &now, &error);
  if (descriptor < 0) return false;
  out->assign(bytes, '\0');
  const ssize_t got = S_ISREG(now.st_mode)
                          ? calls.pread(descriptor, out->data(), bytes, 0)
                          : -1;
  calls.close(descriptor);
  if (got < 0) return false;
  out->resize(static_cast<std::size_t>(got));
  return true;
}
