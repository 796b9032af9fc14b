#include "platform/console_input.h"

#include <cerrno>

#include "platform/descriptors.h"

descriptor_input::descriptor_input(int descriptor)
    : descriptor_(descriptor), buffer_(new char[buffer_size]) {
  setg(buffer_.get(), buffer_.get(), buffer_.get());
}

descriptor_input::int_type descriptor_input::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  // A failed read is not asked again: a terminal that went away would fail
  // the same way at every word.
  if (ended_) return traits_type::eof();
  for (;;) {
    errno = 0;
    const long long got =
        read_descriptor(descriptor_, buffer_.get(), buffer_size);
    if (got > 0) {
      setg(buffer_.get(), buffer_.get(), buffer_.get() + got);
      return traits_type::to_int_type(*gptr());
    }
    if (got < 0 && errno == EINTR) continue;
    // Left non-blocking by the program that started this one: wait.
    if (got < 0 && would_block(errno) && wait_until_ready(descriptor_, false)) {
      continue;
    }
    if (got < 0) {
      ended_ = true;
      error_ = errno != 0 ? errno : EIO;
    }
    return traits_type::eof();
  }
}

std::streamsize descriptor_input::showmanyc() {
  if (ended_) return -1;
  return static_cast<std::streamsize>(bytes_waiting(descriptor_));
}
