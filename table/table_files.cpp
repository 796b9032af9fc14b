// The file operations of func: open by name, hand the stream to the text
// reader or writer, and turn a system failure into its errno phrase.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <streambuf>
#include <string>
#include <utility>

#include "platform/descriptors.h"
#include "platform/read_file.h"
#include "platform/result_file.h"
#include "table/console_word.h"
#include "table/func.h"
#include "table/table_text.h"
#include "table/table_text_parallel.h"
#include "threads/parallel_policy.h"
#include "threads/thread_pool.h"

namespace {

// The phrase for the errno of the call that just failed; some library paths
// fail without setting errno, and "Success" would be a lie.
std::string system_reason(int error, int fallback) {
  return std::strerror(error != 0 ? error : fallback);
}

bool read_console_name(std::string* name) {
  bool cut = false;
  // The file system would be handed only the part before a NUL.
  return read_word(std::cin, longest_name_held, name, &cut) && !cut &&
         name->find('\0') == std::string::npos;
}

// An open file closes however its operation ends, out of memory included.
struct file_closer {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using owned_file = std::unique_ptr<std::FILE, file_closer>;

bool asked_to_stop(work_monitor* monitor, double fraction_done) {
  return monitor != nullptr && !monitor->keep_going(fraction_done);
}

// An open file, or a result file, as a stream buffer that tells a monitor
// how far a transfer has come before each read or write, and stops once the
// monitor says so. It moves the bytes with single system calls on the
// file's descriptor, so that Ctrl-C ends even a read or a write that waits
// on a pipe, and a load from a pipe takes what has arrived instead of
// waiting for a full buffer. The progress is bytes read against `total`
// bytes, or lines written (estimated) against `total` lines; `total` below
// 0 means unknown.
class watched_file : public std::streambuf {
 public:
  watched_file(owned_file file, work_monitor* monitor, double total)
      : file_(std::move(file)),
        monitor_(monitor),
        total_(total),
        buffer_(new char[buffer_size]) {}
  // Writes to `sink`, which its owner commits or discards.
  watched_file(result_file* sink, work_monitor* monitor, double total)
      : sink_(sink),
        monitor_(monitor),
        total_(total),
        buffer_(new char[buffer_size]) {}
  watched_file(const watched_file&) = delete;
  watched_file& operator=(const watched_file&) = delete;
  ~watched_file() override { close(); }

  bool stopped() const { return stopped_; }
  // Whether the monitor was last asked with the whole of the transfer done.
  bool asked_at_end() const { return last_fraction_ == 1; }
  // The errno of the first failed transfer; 0 when none failed.
  int error() const { return error_; }
  // The bytes read before the first failed read.
  std::uintmax_t error_offset() const { return error_offset_; }

  // Writes what is held and closes the file; false when either fails.
  bool close() {
    if (sink_ != nullptr) {
      const bool flushed = flush_held();
      sink_ = nullptr;
      return flushed && !stopped_;
    }
    if (file_ == nullptr) return error_ == 0;
    const bool flushed = flush_held();
    errno = 0;
    const bool closed = std::fclose(file_.release()) == 0;
    if (!closed) note_error(errno);
    return flushed && closed && !stopped_;
  }

 protected:
  // The reader takes its bytes with sgetn only, so there is no get area:
  // a request is read straight into the caller's memory, until a read gives
  // less than it was asked for: a pipe may hold no more yet, and the table
  // may need no more.
  std::streamsize xsgetn(char* out, std::streamsize wanted) override {
    std::streamsize done = 0;
    while (done < wanted) {
      const std::size_t asked =
          std::min(static_cast<std::size_t>(wanted - done), piece_size);
      const std::size_t got = read_some(out + done, asked);
      done += static_cast<std::streamsize>(got);
      if (got < asked) break;
    }
    return done;
  }

  int_type overflow(int_type c) override {
    if (!flush_held()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) {
      return traits_type::not_eof(c);
    }
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }

  std::streamsize xsputn(const char* text, std::streamsize length) override {
    if (length <= 0) return 0;
    // Large pieces, such as the writer's chunks, go out without a copy.
    const bool direct = length >= static_cast<std::streamsize>(direct_size);
    if (!direct && length <= epptr() - pptr()) {
      std::memcpy(pptr(), text, static_cast<std::size_t>(length));
      pbump(static_cast<int>(length));
      return length;
    }
    if (!flush_held()) return 0;
    if (direct) {
      return write_all(text, static_cast<std::size_t>(length)) ? length : 0;
    }
    std::memcpy(pptr(), text, static_cast<std::size_t>(length));
    pbump(static_cast<int>(length));
    return length;
  }

  int sync() override { return flush_held() ? 0 : -1; }

 private:
  static constexpr std::size_t buffer_size = std::size_t{1} << 16;
  static constexpr std::size_t direct_size = std::size_t{1} << 12;
  // The most moved between two questions to the monitor, whatever size the
  // reader or the writer asks for: a few milliseconds of work.
  static constexpr std::size_t piece_size = std::size_t{1} << 17;
  // The lines of a written piece are counted in its first bytes only and
  // scaled to the piece: the line length of a table changes slowly, and
  // counting every byte would cost a few percent of a large write.
  static constexpr std::size_t sample_size = std::size_t{1} << 12;

  void note_error(int error) {
    if (error_ != 0) return;
    error_ = error != 0 ? error : EIO;
    error_offset_ = bytes_;
  }

  bool may_go_on(double done) {
    if (stopped_) return false;
    if (monitor_ == nullptr) return true;
    const double fraction = total_ < 0   ? -1
                            : total_ > 0 ? std::min(done / total_, 1.0)
                                         : 1;
    stopped_ = !monitor_->keep_going(fraction);
    last_fraction_ = fraction;
    return !stopped_;
  }

  // Reads up to `wanted` bytes in one call; 0 at the end, on a failure or
  // when stopped.
  std::size_t read_some(char* out, std::size_t wanted) {
    if (file_ == nullptr || error_ != 0) return 0;
    for (;;) {
      if (!may_go_on(static_cast<double>(bytes_))) return 0;
      errno = 0;
      const long long got =
          read_once(file_.get(), out, std::min(wanted, piece_size));
      if (got >= 0) {
        bytes_ += static_cast<std::size_t>(got);
        return static_cast<std::size_t>(got);
      }
      if (errno != EINTR) {
        note_error(errno);
        return 0;
      }
      // A signal: ask the monitor again before going on.
    }
  }

  // Writes all of `text`, counting its lines; false on a failure or when
  // stopped.
  bool write_all(const char* text, std::size_t length) {
    if (sink_ == nullptr || error_ != 0) return false;
    while (length > 0) {
      // Asked again after a write that a signal cut short, too.
      if (!may_go_on(lines_)) return false;
      errno = 0;
      const long long put =
          sink_->write_some(text, std::min(length, piece_size));
      if (put < 0) {
        if (errno == EINTR) continue;
        note_error(errno);
        return false;
      }
      // A write that takes nothing would take nothing again.
      if (put == 0) {
        note_error(EIO);
        return false;
      }
      const auto taken = static_cast<std::size_t>(put);
      lines_ += estimated_lines(text, taken);
      text += taken;
      length -= taken;
    }
    return true;
  }

  static double estimated_lines(const char* text, std::size_t length) {
    const std::size_t sample = std::min(length, sample_size);
    if (sample == 0) return 0;
    const auto lines = std::count(text, text + sample, '\n');
    return static_cast<double>(lines) * static_cast<double>(length) /
           static_cast<double>(sample);
  }

  bool flush_held() {
    const std::size_t held = static_cast<std::size_t>(pptr() - pbase());
    setp(buffer_.get(), buffer_.get() + buffer_size);
    return held == 0 || write_all(buffer_.get(), held);
  }

  // First, so that it is closed if a later member cannot be made.
  owned_file file_;
  result_file* sink_ = nullptr;
  work_monitor* monitor_;
  const double total_;
  std::unique_ptr<char[]> buffer_;
  std::size_t bytes_ = 0;
  double lines_ = 0;
  int error_ = 0;
  std::uintmax_t error_offset_ = 0;
  bool stopped_ = false;
  double last_fraction_ = -1;
};

// Opens the table file `name` for reading. An open that a signal
// interrupts (a pipe waiting for its writer) is tried again unless the
// monitor says stop. On failure sets *error, or *stopped, and returns null.
owned_file open_table(const std::string& name, read_file_facts* facts,
                      work_monitor* monitor, int* error, bool* stopped) {
  return owned_file(open_past_signals(
      [&](int* failure) { return open_for_reading(name, facts, failure); },
      [&] { return !asked_to_stop(monitor, 0); }, error, stopped));
}

// Opens the file a result goes to; an open that a signal interrupts (a
// pipe waiting for its reader) is tried again unless the monitor says stop.
// On failure sets *error, or *stopped, and returns false.
bool open_result(result_file* target, const std::string& name,
                 work_monitor* monitor, int* error, bool* stopped) {
  for (;;) {
    if (target->open(name, error)) return true;
    if (*error != EINTR) return false;
    if (asked_to_stop(monitor, 0)) {
      *stopped = true;
      return false;
    }
  }
}

// What a failed write says of the file it leaves, after its reason.
std::string leftover_note(const result_file& target,
                          result_file::leftover left) {
  if (target.no_copy()) {
    return "; no copy of the old file could be kept to write it in place";
  }
  if (left != result_file::leftover::partial) return "";
  if (target.kept_copy().empty()) return "; the file is left incomplete";
  return "; the file is left incomplete, its old content in " +
         target.kept_copy();
}

}  // namespace

void func::input() {
  std::string name;
  if (read_console_name(&name)) input(name, nullptr);
}

void func::output() {
  std::string name;
  if (read_console_name(&name)) output(name, nullptr);
}

bool func::input(const std::string& name, std::string* why) {
  return input(name, why, nullptr);
}

bool func::output(const std::string& name, std::string* why) const {
  return output(name, why, nullptr);
}

bool func::input(const std::string& name, std::string* why,
                 work_monitor* monitor) {
  int error = 0;
  bool stopped = false;
  // What is measured is the file opened: a folder, which would read as
  // empty on POSIX, is told as such instead of "no point count".
  read_file_facts facts;
  owned_file file = open_table(name, &facts, monitor, &error, &stopped);
  if (file == nullptr) {
    set_why(why, stopped ? "interrupted" : system_reason(error, ENOENT));
    return false;
  }
  // Only a regular file has a size to measure the progress by.
  const bool regular = facts.regular;
  const std::uintmax_t size = facts.size;
  watched_file source(std::move(file), monitor,
                      regular ? static_cast<double>(size) : -1);
  std::istream in(&source);
  // Read aside, so that a load stopped at its very end changes nothing.
  func loaded;
  std::string reason;
  const reading_cuts cuts{parallel_policy::read_window(size),
                          parallel_policy::read_piece(size)};
  // A pipe cannot be split, and a small file does not need to be.
  const thread_pool& pool = program_pool();
  const bool parallel = parallel_policy::read(pool, regular, size);
  std::uintmax_t reach = std::numeric_limits<std::uintmax_t>::max();
  const bool read =
      parallel ? read_table(in, size, &loaded, &reason, &reach, pool, cuts)
               : read_table(in, &loaded, &reason, &reach);
  // The reader reads to the end of the file: the monitor has most often
  // been asked at the end already, and one question is enough.
  if (source.stopped() ||
      (read && !source.asked_at_end() && asked_to_stop(monitor, 1))) {
    set_why(why, "interrupted");
    return false;
  }
  // A failed read looks like the end of the file to the reader, which may
  // have taken a number cut short by it as whole. A failure past the bytes
  // the outcome depends on is not seen, however far the reader read ahead.
  const bool read_failed = source.error() != 0 && source.error_offset() < reach;
  if (!read || read_failed) {
    set_why(why, read_failed ? std::strerror(source.error()) : reason);
    return false;
  }
  *this = std::move(loaded);
  // A warning, or nothing.
  set_why(why, reason);
  return true;
}

bool func::output(const std::string& name, std::string* why,
                  work_monitor* monitor) const {
  // Discards the write however this ends, out of memory included, unless
  // it was committed.
  result_file target;
  int error = 0;
  bool stopped = false;
  if (!open_result(&target, name, monitor, &error, &stopped)) {
    set_why(why, stopped ? "interrupted"
                         : system_reason(error, EACCES) +
                               leftover_note(target, target.discard()));
    return false;
  }
  watched_file sink(&target, monitor, static_cast<double>(points.size()));
  std::ostream out(&sink);
  const thread_pool& pool = program_pool();
  const bool written =
      parallel_policy::write(pool, points.size())
          ? write_table(out, *this, pool, parallel_policy::write_block_points)
          : write_table(out, *this);
  const bool closed = sink.close();
  std::string reason;
  if (sink.stopped()) {
    reason = "interrupted";
  } else if (!written || !closed) {
    reason = system_reason(sink.error(), EIO);
  } else if (target.commit(&error)) {
    return true;
  } else {
    // The commit has discarded the temporary, or put back the old bytes.
    set_why(why, system_reason(error, EIO) +
                     leftover_note(target, target.discard()));
    return false;
  }
  set_why(why, reason + leftover_note(target, target.discard()));
  return false;
}
