// The POSIX side of single reads and writes: read(2) and write(2).

#include "platform/descriptors.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/console_input.h"

long long read_descriptor(int descriptor, char* out, std::size_t wanted) {
  return ::read(descriptor, out, wanted);
}

long long read_once(std::FILE* file, char* out, std::size_t wanted) {
  return read_descriptor(fileno(file), out, wanted);
}

long long write_once(std::FILE* file, const char* text, std::size_t length) {
  return ::write(fileno(file), text, length);
}

long long bytes_waiting(int descriptor) {
  int waiting = 0;
  if (ioctl(descriptor, FIONREAD, &waiting) != 0) return 0;
  return waiting;
}
