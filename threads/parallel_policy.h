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

// ---------------------------------------------------------------------
// The fit's sum of products (operations/cross_sum/): how its engines cut
// the n*n steps and when its scheduler takes which. The bits never depend
// on any of these; only the time does.

/// A block of the block model: at most this many columns of one row, so
/// that a task's values stay in the core's cache and a block's summary
/// (its segments) stays small beside its steps.
constexpr std::size_t fit_block_length = 4096;

/// A task: about this many steps (blocks of several rows, or rows of a
/// stretch), some tens of microseconds, so that the caller asks the
/// monitor often and 15 threads share the end of a window evenly.
constexpr std::size_t fit_task_steps = std::size_t{1} << 18;

/// Tasks a window holds per thread: its summaries are kept until joined,
/// and the join runs alone; 16 keep the threads busy through the join's
/// share without holding much.
constexpr std::size_t fit_window_tasks = 16;

/// A block's segments kept in its summary itself, and the most it keeps
/// (the rest of such a block runs on the chain): a sum that keeps crossing
/// into the binade above its guess ends a segment at each crossing.
constexpr int fit_inline_segments = 8;
constexpr int fit_most_segments = 256;

/// Fewer steps than this are cheaper on the chain than a segment's join.
constexpr std::uint32_t fit_shortest_segment = 3;

/// Blocks (in whole rows from a window's end) on which each kind of guess
/// is scored: scoring all would cost the join a tenth of its time.
constexpr std::size_t fit_scored_blocks = 256;

/// Windows on the chain after a probe of the model that lost (or the
/// window right after it): doubled at each loss up to 64, within
/// fit_retry_rows; on one thread, where it lost by more than twice, four
/// times as many up to 256, so that a probe of one group of rows at six
/// times the chain's pace (the model alone where the sum is zero every
/// step or two) costs about a per cent. On several threads a probe is
/// short and a busy moment likelier: the doubling alone.
constexpr std::size_t fit_next_backoff(std::size_t backoff, double pool_pace,
                                       double chain_pace, unsigned threads) {
  const bool far = threads == 1 && pool_pace > 2 * chain_pace;
  const std::size_t next = backoff * (far ? 4 : 2);
  const std::size_t most = far ? 256 : 64;
  return next < most ? next : most;
}

/// The estimate of a window's cost on the pool, in units of a chain step:
/// a step of the model costs about 0.4 (0.6 in lanes, against a chain in
/// lanes), one on the walk 1.4, one that changes binade off the walk 6.5
/// (10) more; measured on this machine class. Above fit_time_chain_above
/// of a chain step the chain is timed once before the times decide.
constexpr double fit_model_step_cost = 0.4;
constexpr double fit_model_lane_step_cost = 0.6;
constexpr double fit_walk_step_cost = 1.4;
constexpr double fit_change_cost = 6.5;
constexpr double fit_lane_change_cost = 10;
constexpr double fit_time_chain_above = 0.5;

/// The timing rule of the windows: once the chain has been timed, the
/// next window runs on the pool only while the pool's last pace (seconds
/// a step) beats the chain's, as timed on its last window.
constexpr bool fit_pool_wins(double pool_pace, double chain_pace) {
  return chain_pace == 0 || pool_pace < chain_pace;
}

/// What a window of the fit took: `wall` seconds on the wall clock, of
/// which the calling thread ran `thread` (negative: not known, and the
/// wall clock decides). A stop (SIGSTOP, Ctrl-Z) or another process on the
/// processor adds to the wall clock alone, so a window that one thread ran
/// takes the thread's time. A window on several threads takes the wall
/// clock's, its waits for the pool included: the calling thread's own time
/// says nothing of the others', and taking it where the wall clock showed
/// more than twice as much made 30,000 points of a sum kept next to 2^40
/// 6% slower on 15 threads (0.166 s against 0.157 s). A stop there makes
/// the pool lose one probe, which fit_retry_rows bounds.
constexpr double fit_window_seconds(double wall, double thread,
                                    bool one_thread) {
  return one_thread && thread >= 0 ? thread : wall;
}

/// A choice is tried again within a fit_retry_parts'th of the fit's rows:
/// the windows on the chain between two probes of the pool hold at most
/// that many rows (at least a window), and where the thread's own time is
/// not known, so are those on the pool between two timings of the chain.
/// A timing the clock got wrong then keeps the slower engine for a bounded
/// share of the fit. Timing the chain again where the thread's time is
/// known would cost, not save: 30,000 points alternating +-0.1 on 15
/// threads took 1.54 s with it against 1.28 s without.
constexpr std::size_t fit_retry_parts = 8;
constexpr std::size_t fit_retry_rows(std::size_t rows, std::size_t window) {
  return rows / fit_retry_parts > window ? rows / fit_retry_parts : window;
}

/// The chain in lanes: a stop of the lanes (a step they cannot vouch
/// for) after fewer than fit_lane_short_run steps costs more than the
/// plain steps it saved (a stop costs about four plain steps, a lane step
/// half of one), so after two such stops in a row the next
/// fit_lane_plain_steps steps run plain, twice as many after each further
/// one up to fit_lane_most_plain_steps (where the sum is zero every step
/// or two, the plain chain's pace within a few per cent), and a longer run
/// of the lanes starts the count again. A single short run is left alone:
/// plain steps after each cost a sum kept next to 2^40 whose rows all
/// differ 3 % on 15 threads, where the join's chain meets them now and
/// then.
constexpr std::size_t fit_lane_short_run = 8;
constexpr std::size_t fit_lane_plain_steps = 16;
constexpr std::size_t fit_lane_most_plain_steps = 1024;

/// A short window (a probe of the model, a trial of the guesses, the
/// chain's first timing): a task's group of rows, which keeps the pool's
/// threads on its segments; on one thread an eighth of it, at least a
/// row, as a probe that loses costs its rows at up to five times the
/// chain's pace (the model where the sum is zero every second step), and
/// an eighth of a group is still a millisecond or more to time.
///
/// After windows on the chain, the pool's windows start again at a short
/// window's rows and double with each that wins, up to a whole window:
/// where the pool wins only near a sum the chain gave exactly (its guesses
/// hit there, and miss more the further a row is from it: pairs v, -v),
/// a window that loses costs about what the one before it won, not a
/// whole window (1,920 rows on 15 threads).
constexpr std::size_t fit_short_window_rows(std::size_t group, unsigned threads,
                                            bool chain) {
  return threads > 1 || chain || group < 8 ? group : group / 8;
}

/// The table's first window guesses without the drift and decides only
/// where even so its estimate exceeds this (in chain steps a step): the
/// model on one thread where the join chains almost every step.
constexpr double fit_first_window_decides_above = 1.5;

/// Binade stretches: a row the prediction refuses is left to the block
/// model with at least fit_least_model_rows rows after it, doubled after
/// each stretch cut at its first row up to fit_most_model_rows, so that
/// data whose sum never keeps a binade (sums near zero, next to a power of
/// two) pays almost nothing for the tries.
constexpr std::size_t fit_least_model_rows = 1;
constexpr std::size_t fit_most_model_rows = std::size_t{1} << 12;

/// Rows between two stretches (where the sum changes binade) of at most
/// this many steps in all run on the calling thread's chain: about 0.15 ms
/// in lanes, what waking the pool for a round of the model and joining it
/// costs.
constexpr std::uint64_t fit_least_round_steps = std::uint64_t{1} << 16;

/// The prediction of a stretch's rows keeps this many units of room
/// beyond the chain's drift from the sum's pace, so that it seldom offers
/// rows the verification then refuses.
constexpr double fit_prediction_slack_units = 1024;

/// A stretch's active columns are kept as runs of equal values (a table
/// of ones) where there is a run for every this many columns or fewer:
/// a run's steps are taken at once, and few runs make that cheaper than
/// the lanes.
constexpr std::size_t fit_stretch_columns_a_run = 8;

/// A stretch's task takes at least this many rows, a block of this many
/// active columns at a time for all of them: 16 KiB of values stay in the
/// core's first cache while 16 rows read them, where a row at a time
/// would stream a million columns' 8 MB from the shared cache for each
/// row, more than 15 cores' share of it can give.
constexpr std::size_t fit_stretch_tile_rows = 16;
constexpr std::size_t fit_stretch_tile_columns = 2048;

/// The block model's products formed this many ahead of the steps that
/// take them (starting at 4 and doubling), so that the x87 unit's
/// conversions overlap the steps: a run that stops soon forms few for
/// nothing. At least 4, and at most a few hundred: its two chunks are
/// on a worker's stack of 64 KiB (4096 overflows it).
constexpr std::size_t fit_product_chunk = 64;

/// The block model's walk on the chain starts where two changes of binade
/// come within fit_walk_close_changes steps of each other, and ends once
/// the sum has kept its binade for fit_walk_quiet_steps steps: a change
/// costs the integer model several chain steps, a step on the walk about
/// one and a half.
constexpr std::size_t fit_walk_close_changes = 64;
constexpr std::size_t fit_walk_quiet_steps = 1000;

/// The block model's checked steps, taken this many at a time before the
/// room for free ones is weighed again: weighing costs about as much as a
/// few steps.
constexpr std::size_t fit_checked_steps = 256;

// ---------------------------------------------------------------------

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
