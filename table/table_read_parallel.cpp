// The table reader on many threads, for a stream that can be read whole:
// the words of read_table, with its rules and reasons, taken from large
// windows of the stream that all threads parse at once. A window is cut into
// pieces; a first pass counts the words that start in each piece, which
// tells each piece whether its first word is an x or a y and where its
// points go; a second pass parses the pieces straight into the table's
// storage, each stopping at its first bad word. The earliest piece with a
// bad word gives the reason, as the serial reader would meet it first.

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <istream>
#include <limits>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "table/table_text_parallel.h"
#include "table/table_words.h"
#include "threads/parallel_policy.h"
#include "threads/parallel_runs.h"
#include "threads/rounds.h"
#include "threads/thread_pool.h"

namespace {

using table_words::is_space;
using table_words::max_word_length;
using table_words::number_status;
using table_words::whole_input;

// Bytes of the stream: a word cut by the end of the window before is
// carried to its start, the rest is read anew.
struct window {
  std::unique_ptr<char[]> bytes;
  std::size_t capacity = 0;
  std::size_t size = 0;
  std::uintmax_t offset = 0;  // Where bytes[0] lies in the stream.
  bool last = false;          // The stream ends after it.
  // Up to here the words are whole; the rest begins a word that goes on.
  std::size_t settled = 0;
};

// One piece of a window, and what the passes found in it.
struct piece {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::uint64_t words = 0;       // Words that start in the piece.
  std::uint64_t first_word = 0;  // The index of the first among the pairs'.
  bool failed = false;
  std::string reason;
  std::uintmax_t failed_at = 0;  // The last byte the serial reader looks at.
  bool holds_last = false;       // The last word the table needs ends here:
  std::uintmax_t last_end = 0;   // at this offset.
};

class parallel_reader {
 public:
  parallel_reader(std::istream& in, std::uintmax_t size,
                  const thread_pool& pool, reading_cuts cuts)
      : in_(in),
        source_(in.rdbuf()),
        pool_(pool),
        // The first window holds a byte-order mark whole.
        window_size_(
            std::max(cuts.window, table_words::byte_order_mark.size())),
        piece_size_(std::max<std::size_t>(cuts.piece, 1)) {
    // Room for the window and a word carried into it.
    const std::size_t carried = static_cast<std::size_t>(
        std::min<std::uintmax_t>(size, parallel_policy::read_carry_bytes));
    for (window& w : windows_) make_room(w, carried + window_size_);
  }

  // The outcome; *why and the serial reader's last byte looked at are set.
  bool read(func* loaded, std::string* why, std::uintmax_t* reach) {
    bool ok = false;
    run_rounds(
        pool_,
        [&](task_rounds& rounds) {
          rounds_ = &rounds;
          ok = lead(loaded, why, reach);
        },
        &stage_runs::read);
    return ok;
  }

 private:
  // Fills `w` after the `carry` bytes already at its start, until the window
  // is full or the stream ends, and finds where its words are whole.
  void fill(window& w, std::size_t carry, std::uintmax_t offset) {
    w.size = carry;
    w.offset = offset;
    w.last = false;
    std::size_t wanted = window_size_;
    while (wanted > 0) {
      const std::streamsize got = source_->sgetn(
          w.bytes.get() + w.size, static_cast<std::streamsize>(wanted));
      if (got <= 0) {
        w.last = true;
        in_.setstate(std::ios_base::eofbit);
        break;
      }
      w.size += static_cast<std::size_t>(got);
      wanted -= static_cast<std::size_t>(got);
    }
    if (w.last) {
      w.settled = w.size;
      return;
    }
    // The carried bytes hold no space: only the new ones are looked at, so a
    // long word costs no more than its length.
    std::size_t k = w.size;
    while (k > carry && !is_space(static_cast<unsigned char>(w.bytes[k - 1]))) {
      --k;
    }
    w.settled = k == carry ? 0 : k;
  }

  static void make_room(window& w, std::size_t capacity) {
    if (w.capacity >= capacity) return;
    w.bytes.reset();
    w.bytes.reset(new char[capacity]);
    w.capacity = capacity;
  }

  // The window after `w`, carrying the word it cuts (when not too long).
  void fill_next(const window& w, window& next) {
    const std::size_t carry = w.size - w.settled;
    make_room(next, carry + window_size_);
    std::memcpy(next.bytes.get(), w.bytes.get() + w.settled, carry);
    fill(next, carry, w.offset + w.settled);
  }

  bool carries_too_long(const window& w) const {
    return !w.last && w.size - w.settled > max_word_length;
  }

  // Fails with `reason`, found by looking at the bytes up to stream offset
  // `at` (whole_input: to the end).
  static bool fail(std::string* why, std::string reason, std::uintmax_t at,
                   std::uintmax_t* reach) {
    *why = std::move(reason);
    *reach = at == whole_input ? whole_input : at + 1;
    return false;
  }

  // The calling thread's part: the count, then the pairs, window after
  // window, then what follows them.
  bool lead(func* loaded, std::string* why, std::uintmax_t* reach) {
    current_ = 0;
    fill(windows_[current_], 0, 0);
    int count = 0;
    std::size_t begin = 0;
    if (!read_count(&count, &begin, why, reach)) return false;
    std::uintmax_t last_end = 0;
    if (!read_pairs(count, begin, loaded, &last_end, why, reach)) return false;
    finish(loaded, count, last_end, why, reach);
    return true;
  }

  // The count, after a byte-order mark and any whitespace, however many
  // windows they take; *begin is where the count ends in the current window.
  bool read_count(int* count, std::size_t* begin, std::string* why,
                  std::uintmax_t* reach) {
    for (;; current_ = 1 - current_) {
      window& w = windows_[current_];
      window& next = windows_[1 - current_];
      const char* const bytes = w.bytes.get();
      std::size_t from = 0;
      // A byte-order mark at the very start is not part of the table.
      if (w.offset == 0 && starts_with_mark(w)) {
        if (w.settled < mark_size && !w.last) {
          fill_next(w, next);
          continue;
        }
        from = mark_size;
      }
      while (from < w.settled &&
             is_space(static_cast<unsigned char>(bytes[from]))) {
        ++from;
      }
      if (from == w.settled) {
        if (carries_too_long(w)) {
          return fail(why, table_words::too_long_text(),
                      w.offset + w.settled + max_word_length, reach);
        }
        if (w.last) {
          return fail(why, table_words::no_count_text(), whole_input, reach);
        }
        fill_next(w, next);
        continue;
      }
      std::size_t end = from;
      while (end < w.settled &&
             !is_space(static_cast<unsigned char>(bytes[end]))) {
        ++end;
      }
      if (end - from > max_word_length) {
        return fail(why, table_words::too_long_text(),
                    w.offset + from + max_word_length, reach);
      }
      std::string reason;
      if (!table_words::parse_count(std::string_view(bytes + from, end - from),
                                    count, &reason)) {
        return fail(why, std::move(reason), w.offset + end, reach);
      }
      *begin = end;
      return true;
    }
  }

  // The words of `count` pairs, from `begin` in the current window on, each
  // window counted and then parsed by all threads while the next is read;
  // *last_end is where the last pair ends in the stream.
  bool read_pairs(int count, std::size_t begin, func* loaded,
                  std::uintmax_t* last_end, std::string* why,
                  std::uintmax_t* reach) {
    const std::uint64_t needed = 2 * std::uint64_t(count);
    std::uint64_t words_before = 0;
    for (;; current_ = 1 - current_, begin = 0) {
      window& w = windows_[current_];
      window& next = windows_[1 - current_];
      cut(w, begin);
      rounds_->post(pieces_.size(), [this, &w, begin](std::size_t k) {
        count_words(w, begin, k);
      });
      // The next window is read while this one is parsed, as soon as it is
      // sure to be needed: a word takes at least two bytes with its space.
      const bool surely_more =
          !w.last && !carries_too_long(w) &&
          words_before + (w.settled - begin + 1) / 2 < needed;
      if (surely_more) fill_next(w, next);
      rounds_->join();
      std::uint64_t words = 0;
      for (piece& p : pieces_) {
        p.first_word = words_before + words;
        words += p.words;
      }
      const std::uint64_t known = std::min(words_before + words, needed);
      make_room(&loaded->points, static_cast<std::size_t>((known + 1) / 2),
                count, w.offset + w.size);
      loaded->points.resize(static_cast<std::size_t>((known + 1) / 2));
      point* const points = loaded->points.data();
      rounds_->post(pieces_.size(),
                    [this, &w, begin, points, needed](std::size_t k) {
                      parse_words(w, begin, k, points, needed);
                    });
      // The next window is read while this one is parsed, if it is needed.
      const bool more =
          words_before + words < needed && !w.last && !carries_too_long(w);
      if (more && !surely_more) fill_next(w, next);
      rounds_->join();

      for (const piece& p : pieces_) {
        if (p.failed) return fail(why, p.reason, p.failed_at, reach);
      }
      words_before += words;
      if (words_before >= needed) {
        for (const piece& p : pieces_) {
          if (p.holds_last) *last_end = p.last_end;
        }
        return true;
      }
      if (carries_too_long(w)) {
        return fail(why, table_words::too_long_text(),
                    w.offset + w.settled + max_word_length, reach);
      }
      if (w.last) {
        return fail(why,
                    table_words::found_text(
                        count, static_cast<std::size_t>(words_before / 2)),
                    whole_input, reach);
      }
    }
  }

  // The table's fields, the numbers after the last pair, which ends at
  // stream offset `last_end` in the current window, and the warning.
  void finish(func* loaded, int count, std::uintmax_t last_end,
              std::string* why, std::uintmax_t* reach) {
    table_words::finish_table(loaded, count);
    const table_words::trailing_numbers trailing =
        count_trailing(windows_[current_], windows_[1 - current_], last_end);
    *reach = trailing.reach();
    *why = table_words::load_warning(
        *loaded, trailing.found(),
        trailing.found() > 0 || whole_one_apart(loaded->points));
  }

  // abscissae_whole_one_apart, its pieces on all threads.
  bool whole_one_apart(const point_sequence& points) {
    if (!table_words::first_abscissa_whole(points)) return false;
    const std::size_t n = points.size();
    constexpr std::size_t piece = parallel_policy::read_task_points;
    std::vector<char> one_apart((n + piece - 1) / piece, 0);
    rounds_->post(one_apart.size(), [&](std::size_t k) {
      one_apart[k] = table_words::one_more_than_before(
                         points, std::max<std::size_t>(1, k * piece),
                         std::min(n, (k + 1) * piece))
                         ? 1
                         : 0;
    });
    rounds_->join();
    return std::all_of(one_apart.begin(), one_apart.end(),
                       [](char ok) { return ok != 0; });
  }

  // Room in `points` for `wanted` of them, set aside only as the input
  // proves it is needed: never more than the `read` bytes so far can hold
  // (a pair takes at least "x y" and a space), so that a count that lies
  // takes no more than the file's bytes show, and doubling, so that a long
  // table is moved only a few times, by all threads, between two rounds.
  void make_room(point_sequence* points, std::size_t wanted, int count,
                 std::uintmax_t read) {
    if (wanted <= points->capacity()) return;
    const std::uintmax_t held = read / 4 + 1;
    const std::uintmax_t room = std::min<std::uintmax_t>(
        std::uintmax_t(count),
        std::max<std::uintmax_t>(held, 2 * std::uintmax_t(points->capacity())));
    point_sequence larger;
    larger.reserve(std::max(wanted, static_cast<std::size_t>(room)));
    // Before a page of it is touched.
    advise_huge_storage(larger);
    const std::size_t moved = points->size();
    larger.resize(moved);
    const point* const from = points->data();
    point* const to = larger.data();
    constexpr std::size_t piece = parallel_policy::read_task_points;
    rounds_->post((moved + piece - 1) / piece, [=](std::size_t k) {
      const std::size_t begin = k * piece;
      std::copy(from + begin, from + std::min(moved, begin + piece),
                to + begin);
    });
    rounds_->join();
    points->swap(larger);
  }

  static constexpr std::size_t mark_size = table_words::byte_order_mark.size();

  static bool starts_with_mark(const window& w) {
    return w.size >= mark_size && std::string_view(w.bytes.get(), mark_size) ==
                                      table_words::byte_order_mark;
  }

  // The numbers after the last pair, which ends at stream offset
  // `last_end` in `w`; what the rule needs beyond `w` is read into the
  // bytes of `spare`, the other window.
  table_words::trailing_numbers count_trailing(const window& w, window& spare,
                                               std::uintmax_t last_end) {
    const std::size_t from = static_cast<std::size_t>(last_end - w.offset);
    bool ended = w.last;
    table_words::trailing_numbers trailing = table_words::count_trailing(
        std::string_view(w.bytes.get() + from, w.size - from), last_end,
        source_, spare.bytes.get(), spare.capacity, &ended);
    if (ended) in_.setstate(std::ios_base::eofbit);
    return trailing;
  }

  // Cuts the settled part of `w` from `begin` into pieces.
  void cut(const window& w, std::size_t begin) {
    const std::size_t length = w.settled - begin;
    const std::size_t count = (length + piece_size_ - 1) / piece_size_;
    pieces_.assign(count, piece());
    for (std::size_t k = 0; k < count; ++k) {
      pieces_[k].begin = begin + k * piece_size_;
      pieces_[k].end = std::min(w.settled, begin + (k + 1) * piece_size_);
    }
  }

  // The first pass: the words that start in piece k, the words of the pairs
  // starting at `begin`.
  void count_words(const window& w, std::size_t begin, std::size_t k) {
    piece& p = pieces_[k];
    const unsigned char* const bytes =
        reinterpret_cast<const unsigned char*>(w.bytes.get());
    if (p.begin == p.end) return;
    const bool after_space = p.begin == begin || is_space(bytes[p.begin - 1]);
    std::uint64_t words = after_space && !is_space(bytes[p.begin]) ? 1 : 0;
    // A word starts where a space is followed by another byte. Each byte is
    // judged on its own, without a branch, so that the compiler takes many
    // at once, into a count of 32 bits.
    constexpr std::size_t block = std::numeric_limits<std::uint32_t>::max();
    for (std::size_t from = p.begin + 1; from < p.end; from += block) {
      const std::size_t to = from + std::min(p.end - from, block);
      std::uint32_t starts = 0;
      for (std::size_t i = from; i < to; ++i) {
        starts += static_cast<std::uint32_t>(space_byte(bytes[i - 1]) &
                                             (space_byte(bytes[i]) ^ 1U));
      }
      words += starts;
    }
    p.words = words;
  }

  // 1 for the whitespace of is_space, else 0.
  static unsigned space_byte(unsigned char c) {
    return static_cast<unsigned>(c == ' ') |
           static_cast<unsigned>(static_cast<unsigned char>(c - 9) < 5);
  }

  // The second pass: parses the words of piece k into the points, x for an
  // even index, y for an odd one, up to the needed words; stops at the first
  // bad word with its reason.
  void parse_words(const window& w, std::size_t begin, std::size_t k,
                   point* points, std::uint64_t needed) {
    piece& p = pieces_[k];
    const char* const bytes = w.bytes.get();
    const char* const end = bytes + w.settled;
    const char* next = bytes + p.begin;
    const char* const stop_at = bytes + p.end;
    // A word that began in a piece before is that piece's; it may be long,
    // so it is passed over only as far as this piece goes.
    if (p.begin != begin) {
      while (next < stop_at &&
             !is_space(static_cast<unsigned char>(next[-1])) &&
             !is_space(static_cast<unsigned char>(*next))) {
        ++next;
      }
    }
    std::uint64_t index = p.first_word;
    for (;;) {
      while (next < stop_at && is_space(static_cast<unsigned char>(*next))) {
        ++next;
      }
      if (next >= stop_at || index >= needed) return;
      const char* const start = next;
      double value = 0;
      const char* stop = table_words::parse_plain_number(start, end, &value);
      if (stop == nullptr ||
          (stop != end && !is_space(static_cast<unsigned char>(*stop))) ||
          static_cast<std::size_t>(stop - start) > max_word_length) {
        // The slow way, with the serial reader's reasons.
        stop = start;
        while (stop < end && !is_space(static_cast<unsigned char>(*stop))) {
          ++stop;
        }
        const std::size_t length = static_cast<std::size_t>(stop - start);
        const std::string_view word(start, length);
        if (length > max_word_length) {
          return fail_piece(&p, table_words::too_long_text(),
                            w.offset + static_cast<std::size_t>(start - bytes) +
                                max_word_length);
        }
        const number_status status = table_words::convert_number(word, &value);
        if (status != number_status::ok) {
          return fail_piece(&p, table_words::number_text(word, status),
                            w.offset + static_cast<std::size_t>(stop - bytes));
        }
      }
      point& target = points[index / 2];
      if (index % 2 == 0) {
        target.x = value;
      } else {
        target.y = value;
      }
      if (index + 1 == needed) {
        p.holds_last = true;
        p.last_end = w.offset + static_cast<std::size_t>(stop - bytes);
      }
      ++index;
      next = stop;
    }
  }

  static void fail_piece(piece* p, std::string reason, std::uintmax_t at) {
    p->failed = true;
    p->reason = std::move(reason);
    p->failed_at = at;
  }

  std::istream& in_;
  std::streambuf* const source_;
  const thread_pool& pool_;
  const std::size_t window_size_;
  const std::size_t piece_size_;
  window windows_[2];
  std::size_t current_ = 0;  // The window being parsed.
  std::vector<piece> pieces_;
  task_rounds* rounds_ = nullptr;
};

}  // namespace

bool read_table(std::istream& in, std::uintmax_t size, func* table,
                std::string* why, std::uintmax_t* reach,
                const thread_pool& pool, reading_cuts cuts) {
  assert(table != nullptr);
  std::string reason = table_words::no_count_text();
  std::uintmax_t looked = whole_input;
  func loaded;
  bool read = false;
  if (in.rdbuf() != nullptr) {
    parallel_reader reader(in, size, pool, cuts);
    read = reader.read(&loaded, &reason, &looked);
  }
  set_why(why, std::move(reason));
  if (reach != nullptr) *reach = looked;
  if (read) *table = std::move(loaded);
  return read;
}
