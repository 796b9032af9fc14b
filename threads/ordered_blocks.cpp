#include "threads/ordered_blocks.h"

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <vector>

namespace {

// No block.
constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

class pipeline {
 public:
  pipeline(std::size_t count, std::size_t slots,
           const std::function<void(std::size_t, std::size_t)>& make,
           const std::function<bool(std::size_t, std::size_t)>& use)
      : count_(count),
        slots_(std::max<std::size_t>(slots, 1)),
        ready_(slots_, none),
        make_(make),
        use_(use) {}

  // The other threads: make blocks until there is no more to make. True
  // when it made one.
  bool make_blocks() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (bool made = false;; made = true) {
      room_.wait(lock, [this] { return stopped_ || has_room(); });
      const std::size_t k = take();
      if (k == none) return made;
      make(k, lock);
    }
  }

  // The calling thread: use the blocks in order, making one itself
  // whenever the next to use is not ready and a slot is free.
  bool use_blocks() {
    // However this ends, the others must not wait for it.
    struct release {
      pipeline* owner;
      ~release() {
        const std::lock_guard<std::mutex> lock(owner->mutex_);
        owner->stopped_ = true;
        owner->room_.notify_all();
      }
    } on_return{this};
    std::unique_lock<std::mutex> lock(mutex_);
    while (used_ < count_) {
      if (failed_) return false;
      const std::size_t slot = used_ % slots_;
      if (ready_[slot] == used_) {
        lock.unlock();
        const bool go_on = use_(used_, slot);
        lock.lock();
        if (!go_on) return false;
        ready_[slot] = none;
        ++used_;
        // One slot came free: one waiting thread can take it.
        room_.notify_one();
        continue;
      }
      const std::size_t k = take();
      if (k != none) {
        make(k, lock);
      } else {
        made_.wait(lock);
      }
    }
    return true;
  }

 private:
  bool has_room() const { return next_ >= count_ || next_ < used_ + slots_; }

  // The next block to make, if its slot is free; none otherwise and once
  // there is no more to make.
  std::size_t take() {
    if (stopped_ || failed_ || next_ >= count_ || next_ >= used_ + slots_) {
      return none;
    }
    return next_++;
  }

  void make(std::size_t k, std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    try {
      make_(k, k % slots_);
    } catch (...) {
      // The block never comes: the using thread must not wait for it.
      lock.lock();
      failed_ = true;
      made_.notify_all();
      room_.notify_all();
      throw;
    }
    lock.lock();
    ready_[k % slots_] = k;
    made_.notify_all();
  }

  const std::size_t count_;
  const std::size_t slots_;
  std::vector<std::size_t> ready_;  // The block whose making is done there.
  const std::function<void(std::size_t, std::size_t)>& make_;
  const std::function<bool(std::size_t, std::size_t)>& use_;
  std::mutex mutex_;
  std::condition_variable room_;  // A slot came free, or the end.
  std::condition_variable made_;  // A block was made, or one failed.
  std::size_t next_ = 0;          // The next block to make.
  std::size_t used_ = 0;          // Blocks used.
  bool stopped_ = false;
  bool failed_ = false;
};

}  // namespace

bool ordered_blocks(const thread_pool& pool, std::size_t count,
                    std::size_t slots,
                    const std::function<void(std::size_t, std::size_t)>& make,
                    const std::function<bool(std::size_t, std::size_t)>& use,
                    parallel_runs* runs) {
  pipeline blocks(count, slots, make, use);
  bool used = false;
  pool.run_counted([&blocks](unsigned) { return blocks.make_blocks(); },
                   [&] { used = blocks.use_blocks(); }, runs);
  return used;
}
