// What every platform shares of opening files: the retry after a signal.

#include "platform/descriptors.h"

#include <cerrno>

std::FILE* open_past_signals(
    const std::function<std::FILE*(int* error)>& open_once,
    const std::function<bool()>& go_on, int* error, bool* stopped) {
  for (;;) {
    *error = 0;
    std::FILE* file = open_once(error);
    if (file != nullptr) return file;
    if (*error != EINTR) return nullptr;
    if (!go_on()) {
      *stopped = true;
      return nullptr;
    }
  }
}
