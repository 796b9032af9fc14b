#ifndef TABFUNC_THREADS_PIECES_H_
#define TABFUNC_THREADS_PIECES_H_

#include <algorithm>
#include <cstddef>

#include "threads/thread_pool.h"

/// Items per piece of the work that is split by item, such as one value per
/// point: large enough that taking a piece costs nothing beside it, small
/// enough that a few hundred thousand items keep every thread busy.
constexpr std::size_t default_piece = std::size_t{1} << 15;

/// Runs run(begin, end) over [0, count) cut into pieces of `piece` items, on
/// all threads of `pool`; on the calling thread alone, as one piece, when the
/// pool has one thread or the count fits in one piece (the serial twin).
template <typename body>
void for_pieces(const thread_pool& pool, std::size_t count, std::size_t piece,
                const body& run) {
  piece = std::max<std::size_t>(piece, 1);
  if (pool.size() == 1 || count <= piece) {
    if (count > 0) run(std::size_t{0}, count);
    return;
  }
  const std::size_t pieces = (count + piece - 1) / piece;
  pool.for_each(
      pieces,
      [&](std::size_t k) { run(k * piece, std::min(count, (k + 1) * piece)); },
      [](double) { return true; });
}

#endif  // TABFUNC_THREADS_PIECES_H_
