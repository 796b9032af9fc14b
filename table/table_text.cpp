#include "table/table_text.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <limits>
#include <memory>
#include <ostream>
#include <streambuf>
#include <system_error>
#include <utility>
#include <vector>

#include "table/table_text_parallel.h"
#include "table/table_words.h"
#include "threads/thread_pool.h"

using table_words::byte_order_mark;
using table_words::chunk_size;
using table_words::max_word_length;
using table_words::number_status;

namespace {

// Points are gathered in a first block of up to this many (1 MiB)...
constexpr std::size_t first_block_points = std::size_t{1} << 16;
// ...then, once those have arrived, in blocks of this many (32 MiB): the
// count is not trusted before its pairs arrive. Only the pages that are
// filled take memory, and a block this large is mapped on its own, so that
// freeing it gives its memory back to the system instead of leaving it in
// the heap.
constexpr std::size_t block_points = std::size_t{1} << 21;
// A word quoted in a reason is cut to this many characters.
constexpr std::size_t max_word_shown = 40;
// The writer's buffer: large blocks keep the cost per call out of the way.
constexpr std::size_t write_buffer_size = std::size_t{1} << 20;
// The points of a block that the parallel writer formats at a time (about
// 256 KiB of text), and the fewest points it is used for.
constexpr std::size_t write_block_points = std::size_t{1} << 13;
constexpr std::size_t parallel_write_least = 4 * write_block_points;

}  // namespace

namespace table_words {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The common case of a number word: from_chars on text that starts, after
// one sign, with a digit or a point (so not "inf", "nan" or "+-1"). Returns
// where the number stops, or null when this does not apply or from_chars
// fails (out of range too); the caller checks what follows the number.
const char* parse_plain_number(const char* begin, const char* end,
                               double* value) {
  if (begin == end) return nullptr;
  // from_chars takes a '-' but no '+'.
  const char* const number = begin + (*begin == '+' ? 1 : 0);
  if (number == end) return nullptr;
  const char* const lead = number + (number == begin && *number == '-' ? 1 : 0);
  if (lead == end || !(is_digit(*lead) || *lead == '.')) return nullptr;
  double parsed = 0;
  const auto [stop, error] = std::from_chars(number, end, parsed);
  if (error != std::errc()) return nullptr;
  *value = parsed;
  return stop;
}

}  // namespace table_words

namespace {

using table_words::is_space;
using table_words::parse_plain_number;

// Whitespace-delimited words taken from a stream buffer chunk by chunk.
class word_source {
 public:
  explicit word_source(std::streambuf* source)
      : source_(source), buffer_(new char[chunk_size]) {}

  enum class result { word, end, too_long };

  // On `word`, *word stays valid until the next call.
  result next(std::string_view* word) {
    // Skip whitespace, refilling as needed.
    for (;;) {
      while (next_ < end_ && is_space(static_cast<unsigned char>(*next_))) {
        ++next_;
      }
      if (next_ < end_) break;
      if (!refill()) return result::end;
    }
    const char* start = next_;
    while (next_ < end_ && !is_space(static_cast<unsigned char>(*next_))) {
      ++next_;
    }
    if (next_ < end_) {
      if (static_cast<std::size_t>(next_ - start) > max_word_length) {
        return result::too_long;
      }
      *word = std::string_view(start, static_cast<std::size_t>(next_ - start));
      return result::word;
    }
    // The word runs on into the next chunk: gather it.
    pending_.assign(start, next_);
    for (;;) {
      if (pending_.size() > max_word_length) return result::too_long;
      if (!refill()) break;
      const char* piece = next_;
      while (next_ < end_ && !is_space(static_cast<unsigned char>(*next_))) {
        ++next_;
      }
      pending_.append(piece, next_);
      if (next_ < end_) break;
    }
    if (pending_.size() > max_word_length) return result::too_long;
    *word = pending_;
    return result::word;
  }

  // Where the next word is a plain number (parse_plain_number) that lies
  // whole in the chunk, sets *value, consumes it and returns true.
  // Otherwise consumes at most whitespace and returns false; next() then
  // takes the word the slow way, with its reasons.
  bool next_plain_number(double* value) {
    while (next_ < end_ && is_space(static_cast<unsigned char>(*next_))) {
      ++next_;
    }
    double parsed = 0;
    const char* const stop = parse_plain_number(next_, end_, &parsed);
    // At the end of the chunk the word may go on in the next one.
    if (stop == nullptr || stop == end_ ||
        !is_space(static_cast<unsigned char>(*stop))) {
      return false;
    }
    *value = parsed;
    next_ = stop;
    return true;
  }

  bool at_end() const { return at_end_; }

  // What is held of the input past the last word taken, and whether that is
  // all of it (no more can follow beyond those bytes).
  std::string_view held() const {
    return std::string_view(next_, static_cast<std::size_t>(end_ - next_));
  }
  bool holds_the_rest() const { return at_end_ || short_read_; }

 private:
  bool refill() {
    if (at_end_) return false;
    std::streamsize got =
        source_->sgetn(buffer_.get(), static_cast<std::streamsize>(chunk_size));
    next_ = buffer_.get();
    if (at_start_) {
      at_start_ = false;
      got = skip_byte_order_mark(got);
    }
    if (got <= 0) {
      at_end_ = true;
      next_ = end_ = buffer_.get();
      return false;
    }
    end_ = buffer_.get() + got;
    short_read_ = got < static_cast<std::streamsize>(chunk_size);
    return true;
  }

  // Sets next_ past a byte-order mark at the very start of the input, which
  // a pipe may hand over a byte at a time. Returns the bytes held.
  std::streamsize skip_byte_order_mark(std::streamsize got) {
    const auto mark = static_cast<std::streamsize>(byte_order_mark.size());
    const auto held = [&] {
      return std::string_view(buffer_.get(), static_cast<std::size_t>(got));
    };
    while (got > 0 && got < mark &&
           held() == byte_order_mark.substr(0, held().size())) {
      const std::streamsize more =
          source_->sgetn(buffer_.get() + got, mark - got);
      if (more <= 0) return got;
      got += more;
    }
    if (got < mark ||
        held().substr(0, byte_order_mark.size()) != byte_order_mark) {
      return got;
    }
    if (got > mark) {
      next_ += mark;
      return got;
    }
    // Nothing after the mark yet.
    return source_->sgetn(buffer_.get(),
                          static_cast<std::streamsize>(chunk_size));
  }

  std::streambuf* source_;
  std::unique_ptr<char[]> buffer_;
  const char* next_ = nullptr;
  const char* end_ = nullptr;
  bool at_end_ = false;
  bool at_start_ = true;
  bool short_read_ = false;
  std::string pending_;
};

}  // namespace

namespace table_words {

// The whole word must match [+-]? (digits [. digits*] | . digits)
// ([eE] [+-]? digits)?: from_chars alone would also take "inf", "nan" and a
// prefix such as the "1" of "1e".
bool is_number_syntax(std::string_view word) {
  std::size_t i = 0;
  const std::size_t n = word.size();
  if (i < n && (word[i] == '+' || word[i] == '-')) ++i;
  std::size_t mantissa_digits = 0;
  while (i < n && is_digit(word[i])) ++i, ++mantissa_digits;
  if (i < n && word[i] == '.') {
    ++i;
    while (i < n && is_digit(word[i])) ++i, ++mantissa_digits;
  }
  if (mantissa_digits == 0) return false;
  if (i < n && (word[i] == 'e' || word[i] == 'E')) {
    ++i;
    if (i < n && (word[i] == '+' || word[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < n && is_digit(word[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return i == n;
}

number_status convert_number(std::string_view word, double* value) {
  const char* const word_end = word.data() + word.size();
  double plain = 0;
  const char* const stop = parse_plain_number(word.data(), word_end, &plain);
  if (stop != nullptr && stop == word_end) {
    *value = plain;
    return number_status::ok;
  }
  if (!is_number_syntax(word)) return number_status::malformed;
  // A word of this syntax that the plain path refused is one from_chars
  // found out of range: for overflow and underflow alike (and, in some
  // libraries, for subnormal results). strtod tells them apart; the program
  // never changes the C locale's decimal point.
  const std::string copy(word);
  const double parsed = std::strtod(copy.c_str(), nullptr);
  if (!std::isfinite(parsed)) return number_status::out_of_range;
  *value = parsed;
  return number_status::ok;
}

// A word for a reason, cut when long.
std::string shown(std::string_view word) {
  std::string text(word.substr(0, max_word_shown));
  // A file's bytes reach the terminal here: a control character (an escape
  // sequence in a binary file would act on the screen) shows as '?'.
  for (char& c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) c = '?';
  }
  if (word.size() > max_word_shown) text.append("...");
  return text;
}

std::string quoted(std::string_view word) { return "\"" + shown(word) + "\""; }

// Reads the point count; on failure sets *why (not null) and returns false.
bool parse_count(std::string_view word, int* count, std::string* why) {
  std::size_t i = 0;
  const bool negative = !word.empty() && word[0] == '-';
  if (!word.empty() && (word[0] == '+' || word[0] == '-')) ++i;
  if (i == word.size()) {
    *why = "point count " + quoted(word) + " is not a whole number";
    return false;
  }
  constexpr long long limit = std::numeric_limits<int>::max();
  long long magnitude = 0;
  for (; i < word.size(); ++i) {
    if (!is_digit(word[i])) {
      *why = "point count " + quoted(word) + " is not a whole number";
      return false;
    }
    // Saturates just above the limit: the digits may go on for long.
    magnitude = std::min(magnitude * 10 + (word[i] - '0'), limit + 1);
  }
  if (negative || magnitude < 1) {
    *why = "point count " + shown(word) + " is below 1";
    return false;
  }
  if (magnitude > limit) {
    *why = "point count " + shown(word) + " is above 2147483647";
    return false;
  }
  *count = static_cast<int>(magnitude);
  return true;
}

std::string too_long_text() {
  return "word longer than " + std::to_string(max_word_length) + " characters";
}

std::string found_text(int announced, std::size_t found) {
  return std::to_string(announced) +
         (announced == 1 ? " point announced, " : " points announced, ") +
         std::to_string(found) + " found";
}

std::size_t count_trailing_numbers(std::string_view held, bool held_all,
                                   bool* all) {
  std::size_t found = 0;
  std::size_t next = 0;
  double ignored = 0;
  *all = held_all;
  while (found <= max_trailing_counted) {
    while (next < held.size() &&
           is_space(static_cast<unsigned char>(held[next]))) {
      ++next;
    }
    if (next == held.size()) break;
    std::size_t stop = next;
    while (stop < held.size() &&
           !is_space(static_cast<unsigned char>(held[stop]))) {
      ++stop;
    }
    // A word that runs to the end of what is held may go on beyond it.
    if (stop == held.size() && !held_all) break;
    if (convert_number(held.substr(next, stop - next), &ignored) !=
        number_status::ok) {
      *all = true;
      break;
    }
    ++found;
    next = stop;
  }
  return found;
}

std::string trailing_text(int announced, std::size_t found, bool all) {
  std::string text = found > max_trailing_counted
                         ? "over " + std::to_string(max_trailing_counted)
                     : all ? std::to_string(found)
                           : "at least " + std::to_string(found);
  text +=
      found == 1 ? " more number follows the " : " more numbers follow the ";
  text += std::to_string(announced);
  text += announced == 1 ? " announced point" : " announced points";
  return text + "; a result file has no count line";
}

std::string load_warning(const func& loaded, std::size_t trailing,
                         bool all_trailing) {
  // A result file loaded by mistake says more than its grid does.
  if (trailing > 0) return trailing_text(loaded.count, trailing, all_trailing);
  if (!abscissae_whole_one_apart(loaded.points)) {
    return "the sum and the product expect whole-number abscissae one apart";
  }
  return std::string();
}

}  // namespace table_words

namespace {

using table_words::convert_number;
using table_words::found_text;
using table_words::parse_count;
using table_words::quoted;
using table_words::too_long_text;

// The points of a table as they are read, in blocks, so that no vector
// grows by copying itself: the whole table then takes the memory of its
// points once, and one block more while it is put together.
class point_blocks {
 public:
  explicit point_blocks(std::size_t announced) : announced_(announced) {}

  std::size_t size() const { return size_; }

  void push(point p) {
    if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity()) {
      blocks_.emplace_back();
      blocks_.back().reserve(std::min(
          announced_, blocks_.size() == 1 ? first_block_points : block_points));
    }
    blocks_.back().push_back(p);
    ++size_;
  }

  // All points in one vector. A single block is the vector; otherwise each
  // block is freed once copied, and the vector's pages take memory only as
  // they are filled.
  point_sequence take_all() {
    if (blocks_.size() == 1) {
      size_ = 0;
      return std::move(blocks_.front());
    }
    point_sequence points;
    points.reserve(size_);
    for (point_sequence& block : blocks_) {
      points.insert(points.end(), block.begin(), block.end());
      point_sequence().swap(block);
    }
    blocks_.clear();
    size_ = 0;
    return points;
  }

 private:
  std::vector<point_sequence> blocks_;
  std::size_t size_ = 0;
  const std::size_t announced_;
};

}  // namespace

bool read_table(std::istream& in, func* table, std::string* why) {
  assert(table != nullptr);
  std::string reason;
  if (why == nullptr) why = &reason;
  std::streambuf* source = in.rdbuf();
  if (source == nullptr) {
    *why = "no point count";
    return false;
  }
  word_source words(source);
  std::string_view word;

  // Takes the next word; at the end of the input *why says what is missing.
  const auto take_word = [&](const auto& missing) {
    switch (words.next(&word)) {
      case word_source::result::end:
        in.setstate(std::ios_base::eofbit);
        *why = missing();
        return false;
      case word_source::result::too_long:
        *why = too_long_text();
        return false;
      case word_source::result::word:
        break;
    }
    return true;
  };

  if (!take_word([] { return std::string("no point count"); })) return false;
  int count = 0;
  if (!parse_count(word, &count, why)) return false;

  point_blocks points(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    double pair[2] = {0, 0};
    for (double& number : pair) {
      if (words.next_plain_number(&number)) continue;
      if (!take_word([&] { return found_text(count, points.size()); })) {
        return false;
      }
      switch (convert_number(word, &number)) {
        case number_status::malformed:
          *why = quoted(word) + " is not a number";
          return false;
        case number_status::out_of_range:
          *why = quoted(word) + " is out of the double range";
          return false;
        case number_status::ok:
          break;
      }
    }
    points.push(point{pair[0], pair[1]});
  }
  bool all_trailing = true;
  const std::size_t trailing = table_words::count_trailing_numbers(
      words.held(), words.holds_the_rest(), &all_trailing);
  if (words.at_end()) in.setstate(std::ios_base::eofbit);

  func loaded;
  loaded.points = points.take_all();
  loaded.count = count;
  loaded.a = loaded.points.front().x;
  loaded.b = loaded.points.back().x;
  // Not the spacing of the abscissae unless they advance by exactly 1.
  loaded.h = static_cast<double>((extended(loaded.b) - extended(loaded.a) + 1) /
                                 extended(count));
  *why = table_words::load_warning(loaded, trailing, all_trailing);
  *table = std::move(loaded);
  return true;
}

bool abscissae_whole_one_apart(const point_sequence& points) {
  for (std::size_t i = 0; i < points.size(); ++i) {
    const extended x = points[i].x;
    // Both meant exactly: where doubles are more than 1 apart, two of them
    // differ by 0 or by more than 1, never by 1.
    if (!std::isfinite(points[i].x) || std::floor(points[i].x) != points[i].x) {
      return false;
    }
    if (i > 0 && x - extended(points[i - 1].x) != 1) return false;
  }
  return true;
}

bool write_table(std::ostream& out, const func& table) {
  const thread_pool& pool = program_pool();
  if (pool.size() > 1 && table.points.size() >= parallel_write_least) {
    return write_table(out, table, pool, write_block_points);
  }
  const std::unique_ptr<char[]> buffer(new char[write_buffer_size]);
  char* const begin = buffer.get();
  char* const limit = begin + write_buffer_size - (2 * max_number_length + 2);
  char* next = begin;
  for (const point& p : table.points) {
    if (next > limit) {
      if (!out.write(begin, next - begin)) return false;
      next = begin;
    }
    next = format_number(p.x, next);
    *next++ = ' ';
    next = format_number(p.y, next);
    *next++ = '\n';
  }
  out.write(begin, next - begin);
  out.flush();
  return out.good();
}

bool parse_number(std::string_view word, double* value) {
  return convert_number(word, value) == number_status::ok;
}

bool read_word(std::istream& in, std::size_t limit, std::string* word,
               bool* cut) {
  word->clear();
  if (cut != nullptr) *cut = false;
  std::streambuf* source = in.rdbuf();
  if (!in.good() || source == nullptr) return false;
  constexpr int end = std::char_traits<char>::eof();
  int c = source->sgetc();
  while (c != end && is_space(c)) c = source->snextc();
  if (c == end) {
    in.setstate(std::ios_base::eofbit);
    return false;
  }
  // The whitespace that ends the word stays in the stream.
  bool dropped = false;
  do {
    if (word->size() < limit) {
      word->push_back(std::char_traits<char>::to_char_type(c));
    } else {
      dropped = true;
    }
    c = source->snextc();
  } while (c != end && !is_space(c));
  if (c == end) in.setstate(std::ios_base::eofbit);
  if (cut != nullptr) *cut = dropped;
  return true;
}
