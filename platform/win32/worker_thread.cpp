#include "platform/worker_thread.h"

#include <thread>
#include <utility>

// Windows reserves a thread's stack and commits it page by page as it is
// used, so the default costs only address space, of which 64-bit Windows
// has plenty; std::thread is enough.
struct worker_thread::state {
  std::thread thread;
};

worker_thread::worker_thread(std::function<void()> run, std::size_t)
    : state_(new state{std::thread(std::move(run))}) {}

worker_thread::~worker_thread() { state_->thread.join(); }
