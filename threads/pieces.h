#ifndef TABFUNC_THREADS_PIECES_H_
#define TABFUNC_THREADS_PIECES_H_

#include <algorithm>
#include <cstddef>

#include "threads/parallel_policy.h"
#include "threads/parallel_runs.h"
#include "threads/thread_pool.h"
#include "threads/work_monitor.h"

/// Runs run(begin, end) over [0, count) cut into pieces of `piece` items (0
/// counts as 1): on all threads of `pool` where parallel_policy::pieces says
/// so, adding the run to *runs (null allowed), else on the calling thread,
/// piece after piece in order (the serial twin). The calling thread asks
/// `monitor` (null allowed) with the fraction of the pieces done before each
/// piece it runs (and, on the pool, once before the others start); once it
/// says stop no piece starts, and for_pieces returns false when the started
/// ones have ended. True when every piece ran.
template <typename body>
bool for_pieces(const thread_pool& pool, std::size_t count, std::size_t piece,
                work_monitor* monitor, parallel_runs* runs, const body& run) {
  piece = std::max<std::size_t>(piece, 1);
  const std::size_t pieces = count / piece + (count % piece != 0 ? 1 : 0);
  if (!parallel_policy::pieces(pool, count, piece)) {
    if (monitor == nullptr) {
      if (count > 0) run(std::size_t{0}, count);
      return true;
    }
    for (std::size_t k = 0; k < pieces; ++k) {
      if (!monitor->keep_going(static_cast<double>(k) /
                               static_cast<double>(pieces))) {
        return false;
      }
      run(k * piece, std::min(count, (k + 1) * piece));
    }
    return true;
  }
  return pool.for_each(
      pieces,
      [&](std::size_t k) { run(k * piece, std::min(count, (k + 1) * piece)); },
      [monitor](double fraction) {
        return monitor == nullptr || monitor->keep_going(fraction);
      },
      runs);
}

#endif  // TABFUNC_THREADS_PIECES_H_
