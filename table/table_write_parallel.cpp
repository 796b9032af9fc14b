// The table writer on many threads: the lines of write_table, formatted in
// blocks by every thread and written in order by the calling one.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <ostream>
#include <vector>

#include "table/table_text_parallel.h"
#include "table/table_words.h"
#include "threads/ordered_blocks.h"
#include "threads/parallel_policy.h"
#include "threads/parallel_runs.h"
#include "threads/thread_pool.h"

namespace {

// A block's text, in one of the slots that the blocks take in turn.
struct slot {
  std::unique_ptr<char[]> text;
  std::size_t length = 0;
};

}  // namespace

bool write_table(std::ostream& out, const func& table, const thread_pool& pool,
                 std::size_t block) {
  block = std::max<std::size_t>(block, 1);
  const point* const points = table.points.data();
  const std::size_t count = table.points.size();
  const std::size_t blocks = (count + block - 1) / block;
  std::vector<slot> slots(std::max<std::size_t>(
      1, std::min(blocks, parallel_policy::write_slots(pool))));
  for (slot& s : slots) {
    s.text.reset(new char[block * table_words::max_line_length]);
  }
  const bool written = ordered_blocks(
      pool, blocks, slots.size(),
      [&](std::size_t k, std::size_t place) {
        slot& s = slots[place];
        char* next = s.text.get();
        const std::size_t end = std::min(count, (k + 1) * block);
        for (std::size_t i = k * block; i < end; ++i) {
          next = table_words::format_line(points[i], next);
        }
        s.length = static_cast<std::size_t>(next - s.text.get());
      },
      [&](std::size_t, std::size_t place) {
        const slot& s = slots[place];
        return static_cast<bool>(
            out.write(s.text.get(), static_cast<std::streamsize>(s.length)));
      },
      &stage_runs::write);
  if (!written) return false;
  out.flush();
  return out.good();
}
