#ifndef TABFUNC_TABLE_TABLE_TEXT_PARALLEL_H_
#define TABFUNC_TABLE_TABLE_TEXT_PARALLEL_H_

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

#include "table/func.h"
#include "threads/parallel_policy.h"

/// How the parallel reader cuts a table file: it reads `window` bytes at a
/// time, the word that the window before cut carried in front of them, and
/// parses each window in pieces of `piece` bytes. Tests make both small so
/// that cuts fall anywhere.
struct reading_cuts {
  std::size_t window = parallel_policy::read_window_bytes;
  std::size_t piece = parallel_policy::read_piece_bytes;
};

/// read_table on the threads of `pool`, for a stream of `size` bytes that
/// can be read whole, such as a regular file: the same table, or the same
/// failure with the same reason and the same *reach (null allowed), as
/// read_table on the same bytes. Room for the points is set aside as the
/// bytes read prove it can be needed, and filled in place; a stream longer
/// than `size` still reads right.
bool read_table(std::istream& in, std::uintmax_t size, func* table,
                std::string* why, std::uintmax_t* reach,
                const thread_pool& pool, reading_cuts cuts);

/// write_table on the threads of `pool` (ordered_blocks): blocks of `block`
/// points are formatted by all threads while the calling one writes the
/// finished blocks to `out` in order, so `out` (and whatever it asks) is used
/// by the calling thread alone. The same bytes as write_table; false when the
/// stream fails, and no block is formatted after that.
bool write_table(std::ostream& out, const func& table, const thread_pool& pool,
                 std::size_t block);

#endif  // TABFUNC_TABLE_TABLE_TEXT_PARALLEL_H_
