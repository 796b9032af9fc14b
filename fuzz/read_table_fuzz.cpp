// The table reader on arbitrary bytes: it either loads a table that keeps
// every rule of the reader, the same table that a plain reference reading
// of the words gives, or it fails with a reason and leaves the table as it
// was. The first byte sets how many bytes the stream hands over per read,
// so that words and numbers are cut at every place; 255 also has a table
// that loads checked at scale. The same bytes, written to a file and loaded
// by name, must give the same outcome and reason; so must the parallel
// reader on two and three threads, its windows and pieces cut where the
// first byte says.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <istream>
#include <limits>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/sandbox.h"
#include "table/func.h"
#include "table/table_text.h"
#include "table/table_text_parallel.h"
#include "threads/thread_pool.h"

namespace {

// A stream buffer over fixed bytes that hands out at most `piece` bytes per
// read, and cannot seek, like a pipe.
class piecewise_buffer : public std::streambuf {
 public:
  piecewise_buffer(const char* data, std::size_t size, std::size_t piece)
      : data_(data), size_(size), piece_(piece) {}

 protected:
  int_type underflow() override {
    if (gptr() != nullptr && gptr() < egptr()) {
      return traits_type::to_int_type(*gptr());
    }
    if (next_ >= size_) return traits_type::eof();
    const std::size_t length = std::min(piece_, size_ - next_);
    char* start = const_cast<char*>(data_ + next_);
    setg(start, start, start + length);
    next_ += length;
    return traits_type::to_int_type(*gptr());
  }

  std::streamsize xsgetn(char* out, std::streamsize wanted) override {
    if (wanted <= 0) return 0;
    if (gptr() == egptr() && underflow() == traits_type::eof()) return 0;
    const std::streamsize length =
        std::min<std::streamsize>(wanted, egptr() - gptr());
    std::memcpy(out, gptr(), static_cast<std::size_t>(length));
    gbump(static_cast<int>(length));
    return length;
  }

 private:
  const char* data_;
  std::size_t size_;
  std::size_t piece_;
  std::size_t next_ = 0;
};

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Words longer than this are left to the reader's own length rule.
constexpr std::size_t longest_judged_word = 4096;

enum class verdict { loads, fails, undecided };

// A reading of the table file written for clarity, not speed: the words,
// a count of 1..2147483647, then that many pairs of decimal numbers within
// the double range, as strtod reads them. *pairs gets the pairs' words.
verdict reference_read(std::string_view text, std::vector<point>* points,
                       std::string* pairs) {
  std::vector<std::string> words;
  // A UTF-8 byte-order mark before everything is skipped.
  std::size_t i = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  for (;;) {
    while (i < text.size() && is_space(text[i])) ++i;
    if (i == text.size()) break;
    const std::size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    words.emplace_back(text.substr(start, i - start));
  }
  if (words.empty()) return verdict::fails;
  if (words[0].size() > longest_judged_word) return verdict::undecided;

  const std::string& count_word = words[0];
  std::size_t digits_from = 0;
  if (count_word[0] == '+' || count_word[0] == '-') digits_from = 1;
  if (digits_from == count_word.size()) return verdict::fails;
  long long count = 0;
  for (std::size_t k = digits_from; k < count_word.size(); ++k) {
    if (!is_digit(count_word[k])) return verdict::fails;
    count = std::min(count * 10 + (count_word[k] - '0'), 1LL << 40);
  }
  if (count_word[0] == '-' || count < 1 ||
      count > std::numeric_limits<int>::max()) {
    return verdict::fails;
  }

  std::vector<double> numbers;
  for (std::size_t k = 1; k <= static_cast<std::size_t>(2 * count); ++k) {
    if (k >= words.size()) return verdict::fails;
    const std::string& word = words[k];
    if (word.size() > longest_judged_word) return verdict::undecided;
    std::size_t j = 0;
    if (word[j] == '+' || word[j] == '-') ++j;
    std::size_t mantissa = 0;
    while (j < word.size() && is_digit(word[j])) ++j, ++mantissa;
    if (j < word.size() && word[j] == '.') {
      ++j;
      while (j < word.size() && is_digit(word[j])) ++j, ++mantissa;
    }
    if (mantissa == 0) return verdict::fails;
    if (j < word.size() && (word[j] == 'e' || word[j] == 'E')) {
      ++j;
      if (j < word.size() && (word[j] == '+' || word[j] == '-')) ++j;
      std::size_t exponent = 0;
      while (j < word.size() && is_digit(word[j])) ++j, ++exponent;
      if (exponent == 0) return verdict::fails;
    }
    if (j != word.size()) return verdict::fails;
    const double value = std::strtod(word.c_str(), nullptr);
    if (!std::isfinite(value)) return verdict::fails;
    numbers.push_back(value);
    if (k > 1) *pairs += ' ';
    *pairs += word;
  }
  for (std::size_t k = 0; k + 1 < numbers.size(); k += 2) {
    points->push_back(point{numbers[k], numbers[k + 1]});
  }
  return verdict::loads;
}

func sentinel() {
  func table;
  table.a = 1.5;
  table.b = -2.5;
  table.h = 0.25;
  table.count = 2;
  table.points = {{1, 2}, {3, 4}};
  return table;
}

bool read(const char* text, std::size_t size, std::size_t piece, func* table,
          std::string* why) {
  piecewise_buffer buffer(text, size, piece);
  std::istream in(&buffer);
  return read_table(in, table, why);
}

template <typename left_points, typename right_points>
bool same_points(const left_points& left, const right_points& right) {
  if (left.size() != right.size()) return false;
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (!same_double(left[i].x, right[i].x) ||
        !same_double(left[i].y, right[i].y)) {
      return false;
    }
  }
  return true;
}

// Past its first 65536 points the reader gathers points another way. A
// table that loads is repeated until it has more points than that: the
// whole must load, and the same words with a count one higher must fail
// and leave the table as it was.
void check_at_scale(const std::string& pairs,
                    const std::vector<point>& points) {
  const std::size_t copies = (std::size_t{1} << 16) / points.size() + 1;
  if ((pairs.size() + 1) * copies > (std::size_t{16} << 20)) return;
  std::string body;
  body.reserve((pairs.size() + 1) * copies);
  std::vector<point> repeated;
  repeated.reserve(points.size() * copies);
  for (std::size_t i = 0; i < copies; ++i) {
    body += ' ';
    body += pairs;
    repeated.insert(repeated.end(), points.begin(), points.end());
  }
  const std::string whole = std::to_string(repeated.size()) + body;
  func table = sentinel();
  std::string why;
  fuzz_require(read(whole.data(), whole.size(), whole.size(), &table, &why),
               "a repeated table loads");
  fuzz_require(same_points(table.points, repeated) &&
                   table.count == static_cast<int>(repeated.size()),
               "a repeated table has the repeated points");
  const std::string one_short = std::to_string(repeated.size() + 1) + body;
  func kept = sentinel();
  fuzz_require(!read(one_short.data(), one_short.size(), one_short.size(),
                     &kept, &why) &&
                   same_table(kept, sentinel()),
               "a long table one point short fails and changes nothing");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  // 0 hands the whole file over at once.
  const std::size_t piece = data[0] == 0 ? size : data[0];
  const char* text = reinterpret_cast<const char*>(data + 1);
  const std::size_t length = size - 1;

  func table = sentinel();
  std::string why;
  const bool loaded = read(text, length, piece, &table, &why);

  if (!loaded) {
    fuzz_require(!why.empty(), "a failed load gives a reason");
    fuzz_require(same_table(table, sentinel()),
                 "a failed load leaves the table as it was");
  } else {
    fuzz_require(table.count >= 1, "a loaded table has a point");
    fuzz_require(table.points.size() == static_cast<std::size_t>(table.count),
                 "count is the number of points");
    fuzz_require(same_double(table.a, table.points.front().x),
                 "a is the first abscissa");
    fuzz_require(same_double(table.b, table.points.back().x),
                 "b is the last abscissa");
    const double step = static_cast<double>(
        (extended(table.b) - extended(table.a) + 1) / extended(table.count));
    fuzz_require(same_double(table.h, step), "h is (b - a + 1) / count");
    bool finite = std::isfinite(table.a) && std::isfinite(table.b) &&
                  std::isfinite(table.h);
    for (const point& p : table.points) {
      finite = finite && std::isfinite(p.x) && std::isfinite(p.y);
    }
    fuzz_require(finite, "every number of a loaded table is finite");
  }

  // The parallel reader is for regular files, whose reads come whole: a
  // warning that counts the numbers already read is the serial reader's
  // when it reads so, not when a pipe hands the text over in pieces.
  std::string whole_why = why;
  if (loaded && piece < length) {
    func whole = sentinel();
    read(text, length, length, &whole, &whole_why);
  }
  static const thread_pool pools[] = {thread_pool(2), thread_pool(3)};
  for (const thread_pool& pool : pools) {
    const reading_cuts cuts{1 + std::size_t{data[0]} % 61,
                            1 + std::size_t{data[0]} % 13};
    piecewise_buffer buffer(text, length, piece);
    std::istream in(&buffer);
    func parallel = sentinel();
    std::string parallel_why;
    const bool parallel_loaded =
        read_table(in, length, &parallel, &parallel_why, nullptr, pool, cuts);
    fuzz_require(parallel_loaded == loaded,
                 "the parallel reader loads as the serial one");
    fuzz_require(same_table(parallel, table),
                 "the parallel reader gives the same table");
    fuzz_require(parallel_why == whole_why,
                 "the parallel reader fails or warns with the same reason");
  }

  std::vector<point> expected;
  std::string pairs;
  switch (reference_read(std::string_view(text, length), &expected, &pairs)) {
    case verdict::fails:
      fuzz_require(!loaded, "the reference reading fails too");
      break;
    case verdict::loads: {
      fuzz_require(loaded, "the reference reading loads too");
      fuzz_require(same_points(expected, table.points),
                   "the points are those of the reference reading");
      if (data[0] == 255) check_at_scale(pairs, expected);
      break;
    }
    case verdict::undecided:
      break;
  }

  // The same bytes as a table file, through the file operations.
  const std::string path = sandbox::folder() + "/table";
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(text, static_cast<std::streamsize>(length));
  func from_file = sentinel();
  std::string file_why;
  const bool file_loaded = from_file.input(path, &file_why);
  fuzz_require(file_loaded == loaded, "a file loads as its bytes do");
  fuzz_require(same_table(from_file, table), "a file gives the same table");
  // A warning may count only the numbers read so far, which depends on how
  // the bytes arrived; a failure's reason does not.
  if (!loaded) {
    fuzz_require(file_why == why, "a file fails with the same reason");
  }

  // Without a place for the reason the outcome is the same.
  func again = sentinel();
  fuzz_require(read(text, length, piece, &again, nullptr) == loaded,
               "the reason's place does not change the outcome");
  return 0;
}
