#ifndef TABFUNC_THREADS_PARALLEL_POLICY_H_
#define TABFUNC_THREADS_PARALLEL_POLICY_H_

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "threads/thread_pool.h"

/// Where each stage chooses between its serial and its parallel path, and
/// the sizes that choice and the parallel paths' cuts rest on. Every stage
/// asks here; a new stage adds its threshold here, with its reason. The
/// results never depend on any of these: only the time does.
namespace parallel_policy {

/// How the stages choose: by their sizes below (the program), or one path
/// whatever the size (a twin test, which compares the two paths and must
/// go on comparing them wherever a threshold moves).
enum class path { by_size, serial, parallel };

/// The choice in force; set only through forced_path.
inline std::atomic<path> chosen_path{path::by_size};

/// Makes every stage take `taken` for as long as it lives (parallel still
/// needs a pool of more than one thread), then puts back the choice before
/// it. For tests, set on the thread that runs the stages.
class forced_path {
 public:
  explicit forced_path(path taken) : before_(chosen_path.exchange(taken)) {}
  ~forced_path() { chosen_path.store(before_); }
  forced_path(const forced_path&) = delete;
  forced_path& operator=(const forced_path&) = delete;

 private:
  path before_;
};

/// Whether a stage takes its parallel path: `by_size` where no path is
/// forced, as forced_path says where one is; never where the parallel path
/// cannot run at all (not `possible`).
inline bool take_parallel(bool by_size, bool possible) {
  switch (chosen_path.load(std::memory_order_relaxed)) {
    case path::serial:
      return false;
    case path::parallel:
      return possible;
    case path::by_size:
      break;
  }
  return possible && by_size;
}

/// Items per piece of the work split by item (a grid abscissa, a sum, a
/// product, an interpolated value): large enough that taking a piece costs
/// nothing beside it, small enough that a few hundred thousand items keep
/// every thread busy and a stop is seen within a millisecond.
constexpr std::size_t piece_items = std::size_t{1} << 15;

/// Below this many bytes a table file is read by the serial reader: waking
/// the threads and the reader's two passes would not pay.
constexpr std::uintmax_t read_least_bytes = std::uintmax_t{1} << 20;

/// The parallel reader's window, read while the one before it is parsed,
/// and its pieces, each parsed by one thread at a time: at most 16 MiB, so
/// that the threads work long between two rounds (8 MiB windows cost a
/// large load a few per cent in waking them), and 64 pieces a window, which
/// keep 15 threads evenly busy.
constexpr std::size_t read_window_bytes = std::size_t{16} << 20;
constexpr std::size_t read_piece_bytes = read_window_bytes / 64;

/// The window for a file of `size` bytes. Two windows are held at once,
/// beside the table: an eighth of the file each, from 1 MiB up, keeps the
/// address space of a parallel load within a few MiB of the serial
/// reader's (which reads 256 KiB at a time) where the file is not large.
constexpr std::size_t read_window(std::uintmax_t size) {
  const std::uintmax_t eighth = size / 8;
  const std::uintmax_t least = std::uintmax_t{1} << 20;
  return static_cast<std::size_t>(
      eighth < least
          ? least
          : (eighth > read_window_bytes ? read_window_bytes : eighth));
}

/// The pieces of that window.
constexpr std::size_t read_piece(std::uintmax_t size) {
  return read_window(size) / 64;
}

/// The room the parallel reader sets aside at first for a word that a
/// window cuts and the next carries in front of its bytes: a word is seldom
/// longer, and the room grows when one is.
constexpr std::size_t read_carry_bytes = std::size_t{1} << 12;

/// The points the parallel reader checks (whether the abscissae are one
/// apart) or moves to a larger room in one task: a fraction of a
/// millisecond, and a table of a million points keeps 15 threads busy.
constexpr std::size_t read_task_points = std::size_t{1} << 16;

/// The points of a block that the parallel writer formats at a time (about
/// 256 KiB of text): the writes stay large, and a block is a few hundred
/// microseconds of one thread's work.
constexpr std::size_t write_block_points = std::size_t{1} << 13;

/// Below this many points a result is written by the serial writer: fewer
/// than four blocks keep no thread busy beside the writing one.
constexpr std::size_t write_least_points = 4 * write_block_points;

/// The blocks the parallel writer holds at once: enough that no thread
/// waits for the writing one while it keeps up, two per thread and two
/// more.
inline std::size_t write_slots(const thread_pool& pool) {
  return 2 * std::size_t{pool.size()} + 2;
}

/// Below this many steps (points squared) the fit's sum of products is
/// the serial chain: its block model's prefix sums and join would cost
/// more than they save. From there on the model runs on one thread too,
/// where it is several times as fast as the chain on most data (and runs
/// the chain itself for the rows where it would not be).
constexpr std::uint64_t fit_least_steps = std::uint64_t{1} << 18;

/// The one rule under all of them: the parallel path is taken when the
/// pool has more than one thread and the work reaches the stage's least.
inline bool worth_threads(unsigned threads, std::uintmax_t work,
                          std::uintmax_t least) {
  return take_parallel(work >= least, threads > 1 && work > 0);
}

/// Work split by item, in pieces of `piece`: more than one piece.
inline bool pieces(const thread_pool& pool, std::size_t count,
                   std::size_t piece) {
  return worth_threads(pool.size(), count, std::uintmax_t{piece} + 1);
}

/// Loading a table file of `size` bytes; only a regular file, whose size
/// is known and whose bytes can be read ahead, can be split.
inline bool read(const thread_pool& pool, bool regular, std::uintmax_t size) {
  return regular && worth_threads(pool.size(), size, read_least_bytes);
}

/// Writing a result of `points` points.
inline bool write(const thread_pool& pool, std::size_t points) {
  return worth_threads(pool.size(), points, write_least_points);
}

/// The fit's sum of products over `points` points: the block model, on
/// the pool's threads however many they are.
inline bool fit(std::size_t points) {
  const std::uint64_t n = points;
  // n is below 2^31, so its square cannot wrap.
  return take_parallel(n * n >= fit_least_steps, n > 0);
}

}  // namespace parallel_policy

#endif  // TABFUNC_THREADS_PARALLEL_POLICY_H_
