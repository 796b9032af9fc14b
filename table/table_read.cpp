// The serial table reader: the words of a table file taken from the stream
// chunk by chunk, by the rules of table_words.h.

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "table/table_text.h"
#include "table/table_words.h"

namespace {

using table_words::byte_order_mark;
using table_words::is_space;
using table_words::max_word_length;
using table_words::number_status;
using table_words::whole_input;

// The reader takes the stream in chunks of this size.
constexpr std::size_t chunk_size = std::size_t{1} << 18;
// Points are gathered in a first block of up to this many (1 MiB)...
constexpr std::size_t first_block_points = std::size_t{1} << 16;
// ...then, once those have arrived, in blocks of this many (32 MiB): the
// count is not trusted before its pairs arrive. Only the pages that are
// filled take memory, and a block this large is mapped on its own, so that
// freeing it gives its memory back to the system instead of leaving it in
// the heap.
constexpr std::size_t block_points = std::size_t{1} << 21;

bool is_space_byte(char c) { return is_space(static_cast<unsigned char>(c)); }

// Whitespace-delimited words taken from a stream buffer chunk by chunk.
class word_source {
 public:
  explicit word_source(std::streambuf* source)
      : source_(source),
        buffer_(new char[chunk_size]),
        next_(buffer_.get()),
        end_(buffer_.get()) {}

  enum class result { word, end, too_long };

  // On `word`, *word stays valid until the next call, and *reach is set to
  // the stream offset that the word depends on no byte after: the end of
  // the space after it, or whole_input when the input ends it. On
  // `too_long`, *reach is set past the byte that makes it too long.
  result next(std::string_view* word, std::uintmax_t* reach) {
    // Skip whitespace, refilling as needed.
    for (;;) {
      while (next_ < end_ && is_space_byte(*next_)) ++next_;
      if (next_ < end_) break;
      if (!refill()) return result::end;
    }
    const char* start = next_;
    const std::uintmax_t start_offset = offset_of(start);
    while (next_ < end_ && !is_space_byte(*next_)) ++next_;
    if (next_ < end_) {
      if (static_cast<std::size_t>(next_ - start) > max_word_length) {
        *reach = start_offset + max_word_length + 1;
        return result::too_long;
      }
      *word = std::string_view(start, static_cast<std::size_t>(next_ - start));
      *reach = offset_of(next_) + 1;
      return result::word;
    }
    // The word runs on into the next chunk: gather it.
    pending_.assign(start, next_);
    for (;;) {
      if (pending_.size() > max_word_length) break;
      if (!refill()) break;
      const char* piece = next_;
      while (next_ < end_ && !is_space_byte(*next_)) ++next_;
      pending_.append(piece, next_);
      if (next_ < end_) break;
    }
    if (pending_.size() > max_word_length) {
      *reach = start_offset + max_word_length + 1;
      return result::too_long;
    }
    *word = pending_;
    *reach = next_ < end_ ? offset_of(next_) + 1 : whole_input;
    return result::word;
  }

  // Where the next word is a plain number (parse_plain_number) that lies
  // whole in the chunk, sets *value, consumes it and returns true.
  // Otherwise consumes at most whitespace and returns false; next() then
  // takes the word the slow way, with its reasons.
  bool next_plain_number(double* value) {
    while (next_ < end_ && is_space_byte(*next_)) ++next_;
    double parsed = 0;
    const char* const stop =
        table_words::parse_plain_number(next_, end_, &parsed);
    // At the end of the chunk the word may go on in the next one.
    if (stop == nullptr || stop == end_ || !is_space_byte(*stop)) return false;
    *value = parsed;
    next_ = stop;
    return true;
  }

  bool at_end() const { return at_end_; }

  // The numbers after the last word taken, by the rule of trailing_numbers;
  // the chunk's buffer is reused for what is read beyond it.
  table_words::trailing_numbers count_trailing() {
    const std::string_view held(next_, static_cast<std::size_t>(end_ - next_));
    const std::uintmax_t offset = offset_of(next_);
    next_ = end_;
    return table_words::count_trailing(held, offset, source_, buffer_.get(),
                                       chunk_size, &at_end_);
  }

 private:
  std::uintmax_t offset_of(const char* place) const {
    return base_ + static_cast<std::size_t>(place - buffer_.get());
  }

  bool refill() {
    if (at_end_) return false;
    base_ += static_cast<std::size_t>(end_ - buffer_.get());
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
    base_ += byte_order_mark.size();
    return source_->sgetn(buffer_.get(),
                          static_cast<std::streamsize>(chunk_size));
  }

  std::streambuf* source_;
  std::unique_ptr<char[]> buffer_;
  const char* next_;
  const char* end_;
  std::uintmax_t base_ = 0;  // The stream offset of buffer_[0].
  bool at_end_ = false;
  bool at_start_ = true;
  std::string pending_;
};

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

namespace {

// read_table with a place for the reason and the reach (neither null).
bool read_words(std::istream& in, func* table, std::string* why,
                std::uintmax_t* reach) {
  std::streambuf* source = in.rdbuf();
  if (source == nullptr) {
    *why = table_words::no_count_text();
    return false;
  }
  word_source words(source);
  std::string_view word;

  // Takes the next word; at the end of the input *why says what is missing.
  const auto take_word = [&](const auto& missing) {
    switch (words.next(&word, reach)) {
      case word_source::result::end:
        in.setstate(std::ios_base::eofbit);
        *reach = whole_input;
        *why = missing();
        return false;
      case word_source::result::too_long:
        *why = table_words::too_long_text();
        return false;
      case word_source::result::word:
        break;
    }
    return true;
  };

  if (!take_word(table_words::no_count_text)) return false;
  int count = 0;
  if (!table_words::parse_count(word, &count, why)) return false;

  point_blocks points(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    double pair[2] = {0, 0};
    for (double& number : pair) {
      if (words.next_plain_number(&number)) continue;
      if (!take_word(
              [&] { return table_words::found_text(count, points.size()); })) {
        return false;
      }
      const number_status status = table_words::convert_number(word, &number);
      if (status != number_status::ok) {
        *why = table_words::number_text(word, status);
        return false;
      }
    }
    points.push(point{pair[0], pair[1]});
  }
  const table_words::trailing_numbers trailing = words.count_trailing();
  *reach = trailing.reach();
  if (words.at_end()) in.setstate(std::ios_base::eofbit);

  func loaded;
  loaded.points = points.take_all();
  table_words::finish_table(&loaded, count);
  *why = table_words::load_warning(
      loaded, trailing.found(),
      trailing.found() > 0 || abscissae_whole_one_apart(loaded.points));
  *table = std::move(loaded);
  return true;
}

}  // namespace

bool read_table(std::istream& in, func* table, std::string* why) {
  return read_table(in, table, why, nullptr);
}

bool read_table(std::istream& in, func* table, std::string* why,
                std::uintmax_t* reach) {
  assert(table != nullptr);
  std::string reason;
  std::uintmax_t looked = whole_input;
  const bool read = read_words(in, table, &reason, &looked);
  set_why(why, std::move(reason));
  if (reach != nullptr) *reach = looked;
  return read;
}

bool abscissae_whole_one_apart(const point_sequence& points) {
  // A whole first abscissa followed by steps of exactly 1 makes every one
  // whole and finite.
  return table_words::first_abscissa_whole(points) &&
         table_words::one_more_than_before(points, 1, points.size());
}

bool parse_number(std::string_view word, double* value) {
  return table_words::convert_number(word, value) == number_status::ok;
}
