// The Windows side of single reads and writes: the C runtime's _read and
// _write, which take an unsigned count.

#include "platform/descriptors.h"

#include <io.h>

#include "platform/console_input.h"

long long read_descriptor(int descriptor, char* out, std::size_t wanted) {
  return _read(descriptor, out, static_cast<unsigned>(wanted));
}

long long read_once(std::FILE* file, char* out, std::size_t wanted) {
  return read_descriptor(_fileno(file), out, wanted);
}

long long write_descriptor(int descriptor, const char* text,
                           std::size_t length) {
  return _write(descriptor, text, static_cast<unsigned>(length));
}

long long write_once(std::FILE* file, const char* text, std::size_t length) {
  return write_descriptor(_fileno(file), text, length);
}

// A console or a pipe tells nothing of what it holds without a read.
long long bytes_waiting(int descriptor) {
  static_cast<void>(descriptor);
  return 0;
}

// The C runtime's descriptors never are non-blocking.
bool wait_until_ready(int descriptor, bool for_writing) {
  static_cast<void>(descriptor);
  static_cast<void>(for_writing);
  return false;
}

bool would_block(int error) {
  static_cast<void>(error);
  return false;
}
