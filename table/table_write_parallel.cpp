// The table writer on many threads: the text of write_table, formatted in
// blocks by every thread and written in order by the calling one.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <limits>
#include <memory>
#include <mutex>
#include <ostream>
#include <vector>

#include "table/table_text_parallel.h"
#include "table/table_words.h"
#include "threads/thread_pool.h"

namespace {

using table_words::max_line_length;

// No block index.
constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

// A block's text, in one of a few slots that the blocks take in turn: a
// block is formatted only once the one that used its slot before has been
// written, so memory stays a few blocks per thread however long the table.
struct slot {
  std::unique_ptr<char[]> text;
  std::size_t length = 0;
  std::size_t block = none;  // The block whose text is ready here.
};

class block_writer {
 public:
  block_writer(std::ostream& out, const func& table, const thread_pool& pool,
               std::size_t block)
      : out_(out),
        points_(table.points.data()),
        count_(table.points.size()),
        block_(std::max<std::size_t>(block, 1)),
        blocks_((count_ + block_ - 1) / block_),
        slots_(2 * std::size_t{pool.size()} + 2) {
    for (slot& s : slots_) s.text.reset(new char[block_ * max_line_length]);
  }

  bool run(const thread_pool& pool) {
    pool.run_together([this](unsigned) { format_blocks(); },
                      [this] { write_blocks(); });
    return !failed_;
  }

 private:
  // Takes the next block whose slot is free; none once there is no more
  // work. `wait` says whether to wait for a slot to come free.
  std::size_t take(std::unique_lock<std::mutex>& lock, bool wait) {
    if (wait) {
      room_.wait(lock, [this] {
        return stopped_ || next_ >= blocks_ || next_ < written_ + slots_.size();
      });
    }
    if (stopped_ || next_ >= blocks_ || next_ >= written_ + slots_.size()) {
      return none;
    }
    return next_++;
  }

  void format(std::size_t k, std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    slot& s = slots_[k % slots_.size()];
    char* const begin = s.text.get();
    char* next = begin;
    const std::size_t end = std::min(count_, (k + 1) * block_);
    for (std::size_t i = k * block_; i < end; ++i) {
      next = table_words::format_line(points_[i], next);
    }
    lock.lock();
    s.length = static_cast<std::size_t>(next - begin);
    s.block = k;
    ready_.notify_all();
  }

  void format_blocks() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      const std::size_t k = take(lock, true);
      if (k == none) return;
      format(k, lock);
    }
  }

  // Writes the blocks in order, formatting one itself whenever the next to
  // write is not ready and a slot is free.
  void write_blocks() {
    // However this ends, the others must not wait for it.
    struct release {
      block_writer* writer;
      ~release() {
        const std::lock_guard<std::mutex> lock(writer->mutex_);
        writer->stopped_ = true;
        writer->room_.notify_all();
      }
    } on_return{this};
    std::unique_lock<std::mutex> lock(mutex_);
    while (written_ < blocks_) {
      const slot& s = slots_[written_ % slots_.size()];
      if (s.block == written_) {
        lock.unlock();
        const bool put = static_cast<bool>(
            out_.write(s.text.get(), static_cast<std::streamsize>(s.length)));
        lock.lock();
        if (!put) {
          failed_ = true;
          return;
        }
        ++written_;
        // One slot came free: one waiting thread can take it.
        room_.notify_one();
        continue;
      }
      const std::size_t k = take(lock, false);
      if (k != none) {
        format(k, lock);
      } else {
        ready_.wait(lock);
      }
    }
  }

  std::ostream& out_;
  const point* const points_;
  const std::size_t count_;
  const std::size_t block_;
  const std::size_t blocks_;
  std::vector<slot> slots_;
  std::mutex mutex_;
  std::condition_variable room_;   // A slot came free, or the end.
  std::condition_variable ready_;  // A block was formatted.
  std::size_t next_ = 0;           // The next block to format.
  std::size_t written_ = 0;        // Blocks written.
  bool stopped_ = false;
  bool failed_ = false;
};

}  // namespace

bool write_table(std::ostream& out, const func& table, const thread_pool& pool,
                 std::size_t block) {
  block_writer writer(out, table, pool, block);
  if (!writer.run(pool)) return false;
  out.flush();
  return out.good();
}
