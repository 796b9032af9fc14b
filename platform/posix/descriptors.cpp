// The POSIX side of single reads and writes: read(2) and write(2).

#include "platform/descriptors.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console_input.h"

long long read_descriptor(int descriptor, char* out, std::size_t wanted) {
  return ::read(descriptor, out, wanted);
}

long long read_once(std::FILE* file, char* out, std::size_t wanted) {
  return read_descriptor(fileno(file), out, wanted);
}

long long write_descriptor(int descriptor, const char* text,
                           std::size_t length) {
  return ::write(descriptor, text, length);
}

long long write_once(std::FILE* file, const char* text, std::size_t length) {
  return write_descriptor(fileno(file), text, length);
}

long long bytes_waiting(int descriptor) {
  int waiting = 0;
  if (ioctl(descriptor, FIONREAD, &waiting) != 0) return 0;
  return waiting;
}

bool wait_until_ready(int descriptor, bool for_writing) {
  struct pollfd watched = {};
  watched.fd = descriptor;
  watched.events = for_writing ? POLLOUT : POLLIN;
  // A hang-up or an error shows at the next read or write.
  return poll(&watched, 1, -1) >= 0 || errno == EINTR;
}

bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK; }
