#ifndef TABFUNC_THREADS_ORDERED_BLOCKS_H_
#define TABFUNC_THREADS_ORDERED_BLOCKS_H_

#include <cstddef>
#include <functional>

#include "threads/thread_pool.h"

class parallel_runs;

/// An ordered pipeline of blocks, such as a result's text formatted by all
/// threads and written in order by one: blocks 0 .. count-1 are made by any
/// thread of `pool` with make(block, slot), into the caller's storage
/// `slot` (below `slots`, 0 counts as 1), and used in block order on the
/// calling thread by use(block, slot). A slot is made again only once the
/// block it held was used, so the memory is `slots` blocks however many
/// there are. The calling thread makes blocks itself while the next one to
/// use is not ready. use() returning false stops the pipeline: no block is
/// made after that, and ordered_blocks returns false; true when every block
/// was used. An exception of make or use reaches the caller once all
/// threads have stopped. Adds the run to *runs (null allowed), with the
/// calling thread and each worker that made a block.
bool ordered_blocks(const thread_pool& pool, std::size_t count,
                    std::size_t slots,
                    const std::function<void(std::size_t, std::size_t)>& make,
                    const std::function<bool(std::size_t, std::size_t)>& use,
                    parallel_runs* runs = nullptr);

#endif  // TABFUNC_THREADS_ORDERED_BLOCKS_H_
