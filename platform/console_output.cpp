/*
 * Gathers console characters in a fixed buffer and passes them to the descriptor when it fills or
 * the stream is flushed. Both ways lead through write_held, and the first error it stores makes
 * each later call fail without writing.
 */
#include "platform/console_output.h"

#include <cerrno>

#include "platform/descriptors.h"

descriptor_output::descriptor_output(int descriptor)
    : descriptor_(descriptor), buffer_(new char[buffer_size]) {
  setp(buffer_.get(), buffer_.get() + buffer_size);
}

bool descriptor_output::write_held() {
  const char* next = pbase();
  const char* const end = pptr();
  // Emptied before the write, while next and end still mark the held bytes: after a failure they
  // are dropped, not sent again.
  setp(buffer_.get(), buffer_.get() + buffer_size);
  if (error_ != 0) return false;
  while (next < end) {
    errno = 0;
    const long long put = write_descriptor(
        descriptor_, next, static_cast<std::size_t>(end - next));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && would_block(errno) && wait_until_ready(descriptor_, true)) {
      continue;
    }
    if (put <= 0) {
      // A write that takes nothing would take nothing again.
      error_ = put < 0 && errno != 0 ? errno : EIO;
      return false;
    }
    next += put;
  }
  return true;
}

descriptor_output::int_type descriptor_output::overflow(int_type next) {
  if (!write_held()) return traits_type::eof();
  if (traits_type::eq_int_type(next, traits_type::eof())) {
    return traits_type::not_eof(next);
  }
  *pptr() = traits_type::to_char_type(next);
  pbump(1);
  return next;
}

int descriptor_output::sync() { return write_held() ? 0 : -1; }
