#ifndef TABFUNC_PLATFORM_WORKER_THREAD_H_
#define TABFUNC_PLATFORM_WORKER_THREAD_H_

#include <cstddef>
#include <functional>
#include <memory>

/// A thread that runs one function with a stack of a given size, so that
/// many of them take little of the address space (the system's default
/// stack is megabytes). Waited for when destroyed.
class worker_thread {
 public:
  /// Starts run() on a new thread with a stack of at least `stack_bytes`
  /// (more where the system needs more). Throws std::system_error when the
  /// system refuses the thread, std::bad_alloc when its memory cannot be
  /// had.
  worker_thread(std::function<void()> run, std::size_t stack_bytes);
  worker_thread(const worker_thread&) = delete;
  worker_thread& operator=(const worker_thread&) = delete;
  ~worker_thread();

 private:
  struct state;
  std::unique_ptr<state> state_;
};

#endif  // TABFUNC_PLATFORM_WORKER_THREAD_H_
