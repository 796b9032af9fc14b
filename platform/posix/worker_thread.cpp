#include "platform/worker_thread.h"

#include <pthread.h>

#include <algorithm>
#include <climits>
#include <system_error>
#include <utility>

struct worker_thread::state {
  std::function<void()> run;
  pthread_t thread{};
};

namespace {

extern "C" void* run_worker(void* started) {
  static_cast<std::function<void()>*>(started)->operator()();
  return nullptr;
}

}  // namespace

worker_thread::worker_thread(std::function<void()> run, std::size_t stack_bytes)
    : state_(new state{std::move(run)}) {
  pthread_attr_t attributes;
  int failed = pthread_attr_init(&attributes);
  if (failed != 0) throw std::system_error(failed, std::generic_category());
  // A long on glibc, where it is a call to sysconf.
  const auto least = static_cast<std::size_t>(PTHREAD_STACK_MIN);
  failed = pthread_attr_setstacksize(&attributes, std::max(stack_bytes, least));
  if (failed == 0) {
    failed =
        pthread_create(&state_->thread, &attributes, run_worker, &state_->run);
  }
  pthread_attr_destroy(&attributes);
  // EAGAIN: no memory for the stack, or a limit on threads.
  if (failed != 0) throw std::system_error(failed, std::generic_category());
}

worker_thread::~worker_thread() { pthread_join(state_->thread, nullptr); }
