#ifndef TABFUNC_OPERATIONS_CROSS_SUM_THREADS_SEEN_H_
#define TABFUNC_OPERATIONS_CROSS_SUM_THREADS_SEEN_H_

#include <algorithm>
#include <cstddef>
#include <vector>

namespace cross_sum_detail {

// Which threads ran a round's tasks: each task notes its thread's mark (a
// variable of each thread), and the marks told apart give the count that
// the twin tests assert, so that a parallel path that ran on one thread
// alone does not pass for the parallel one.
class threads_seen {
 public:
  explicit threads_seen(std::size_t tasks) : marks_(tasks, nullptr) {}
  void note(std::size_t task) { marks_[task] = mark(); }
  unsigned count() {
    std::sort(marks_.begin(), marks_.end());
    return static_cast<unsigned>(std::unique(marks_.begin(), marks_.end()) -
                                 marks_.begin());
  }

 private:
  static const void* mark() {
    thread_local const char here = 0;
    return &here;
  }
  std::vector<const void*> marks_;
};

}  // namespace cross_sum_detail

#endif  // TABFUNC_OPERATIONS_CROSS_SUM_THREADS_SEEN_H_
