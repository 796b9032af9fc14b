// The fit's product of sums on every core against the serial chain: for
// any small table, on one to four threads, with blocks cut from single
// steps to whole rows, the products rounded either way and windows left
// to the chain or not, the two sums must be equal bit for bit.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "numeric/extended.h"
#include "operations/cross_sum/cross_sum.h"
#include "operations/cross_sum/lanes.h"
#include "table/func.h"
#include "threads/thread_pool.h"

namespace {

// The fit takes n*n steps: tables are kept small.
constexpr std::size_t largest_table = 160;

class byte_reader {
 public:
  byte_reader(const std::uint8_t* data, std::size_t size)
      : data_(data), size_(size) {}

  bool empty() const { return next_ >= size_; }
  std::uint8_t byte() { return next_ < size_ ? data_[next_++] : 0; }

  // Mostly whole numbers times the table's power of two, small and 16-bit
  // ones, so that sums pass 2^53 and meet exact halves; then the values
  // where the arithmetic changes character; then any bit pattern.
  double number(double unit) {
    const std::uint8_t tag = byte();
    if (tag < 80) return (tag - 40) * unit;
    if (tag < 144) {
      const int high = byte();
      return ((high << 8 | byte()) - 32768) * unit;
    }
    if (tag < 176) {
      const double specials[] = {
          std::numeric_limits<double>::quiet_NaN(),
          std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity(),
          -0.0,
          0.0,
          std::numeric_limits<double>::max(),
          std::numeric_limits<double>::min(),
          std::numeric_limits<double>::denorm_min(),
          0x1.fffffffffffffp-1,
          0x1.0000000000001p0,
          1e9,
          0.1,
      };
      return specials[tag % (sizeof specials / sizeof specials[0])];
    }
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = bits << 8 | byte();
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t next_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static const thread_pool pools[] = {thread_pool(1), thread_pool(2),
                                      thread_pool(3), thread_pool(4)};
  byte_reader in(data, size);
  const std::uint8_t first = in.byte();
  const thread_pool& pool = pools[first % 4];
  cross_sum_layout layout;
  // Products rounded by the x87 unit or in integer arithmetic (as on every
  // other platform); the same where extended is the software type.
  layout.integer_products = (first & 4) != 0;
  layout.adaptive = (first & 8) != 0;
  // The model's and the chain's steps in the processor's lanes, where it has
  // them, or one by one.
  layout.lanes = (first & 16) == 0;
  // Windows run from the guesses alone where they keep hitting, or never.
  layout.from_guesses = (first & 32) == 0;
  // Each engine on its own against the chain, and both together: the
  // binade stretches with the chain for the rows they leave, the block
  // model without them, or the scheduler's choice among all.
  layout.stretches = (first & 64) == 0 || (first & 128) != 0;
  layout.model = (first & 128) == 0 || (first & 64) != 0;
  const std::size_t length = in.byte() % 64;
  layout.block_length = 1 + length * (in.byte() % 4 + 1);
  layout.task_steps = layout.block_length * (1 + in.byte() % 8);
  // Few windows: each starts the threads again, which is slow here.
  layout.window_tasks = std::size_t{4} << in.byte() % 4;
  // Units from 2^-60 to 2^60: sums of every size, some past 2^53.
  const double unit = std::ldexp(1.0, in.byte() % 121 - 60);

  point_sequence points;
  while (!in.empty() && points.size() < largest_table) {
    const double x = in.number(1);
    points.push_back({x, in.number(unit)});
  }
  double serial = 0;
  double parallel = 0;
  fuzz_require(cross_sum_serial(points, nullptr, &serial),
               "the serial sum finishes");
  fuzz_require(cross_sum_parallel(points, pool, nullptr, &parallel, layout),
               "the parallel sum finishes");
  if (!same_double(serial, parallel)) {
    std::fprintf(stderr,
                 "serial %a, parallel %a on %u threads, blocks of %zu\n",
                 serial, parallel, pool.size(), layout.block_length);
    for (const point& p : points) std::fprintf(stderr, "%a %a\n", p.x, p.y);
  }
  fuzz_require(same_double(serial, parallel),
               "the parallel sum equals the serial chain");
  // The rule the lanes vouch by, on the table's values as sums and
  // factors: whatever sum it vouches for is the chain's.
  for (std::size_t i = 0; i + 2 < points.size() && i < 16; ++i) {
    const double x = points[i].x;
    const double y = points[i + 1].y;
    const double s = points[i + 2].y;
    const double chain =
        static_cast<double>(extended(s) + extended(x) * extended(y));
    const double p = x * y;
    const double ep = soft_extended_detail::product_error(x, y, p);
    for (const double candidate :
         {std::fma(x, y, s), s + p, std::nextafter(chain, 0.0),
          std::nextafter(chain, -chain), points[i].y}) {
      if (chain_step_vouched(x, y, s, candidate, ep)) {
        fuzz_require(candidate == chain && !std::isnan(chain),
                     "a vouched sum is the chain's");
      }
    }
  }
  return 0;
}
