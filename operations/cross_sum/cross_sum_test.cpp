#include "operations/cross_sum/cross_sum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "table/func.h"
#include "threads/thread_pool.h"

namespace {

// The sanitized builds, where starting a thread takes milliseconds, run
// the same families on fewer tables: about 15 and 1 of each.
#ifdef TABFUNC_SANITIZED
constexpr int small_tables = 260;
constexpr int large_tables = 13;
#else
// The software type's serial chain, the reference, is four times as slow,
// and under an emulator slower again: a tenth of the tables there (the x87
// build rounds every other table's products in integer arithmetic too).
constexpr int divisor = std::is_same<extended, long double>::value ? 1 : 10;
constexpr int small_tables = 10000 / divisor;
constexpr int large_tables = 200 / divisor;
#endif

bool same_bits(double left, double right) {
  std::uint64_t left_bits = 0;
  std::uint64_t right_bits = 0;
  std::memcpy(&left_bits, &left, sizeof left);
  std::memcpy(&right_bits, &right, sizeof right);
  return left_bits == right_bits;
}

std::string table_text(const point_sequence& points) {
  std::string text = std::to_string(points.size()) + " points:";
  char pair[96];
  for (const point& p : points) {
    std::snprintf(pair, sizeof pair, " (%a, %a)", p.x, p.y);
    text += pair;
  }
  return text;
}

using random_bits = std::mt19937_64;

double uniform(random_bits& random, double low, double high) {
  return std::uniform_real_distribution<double>(low, high)(random);
}

long long integer(random_bits& random, long long low, long long high) {
  return std::uniform_int_distribution<long long>(low, high)(random);
}

double signed_value(random_bits& random, double magnitude) {
  return (random() & 1) != 0 ? -magnitude : magnitude;
}

// Mantissa in [1, 10) times 10^e, e from low to high, either sign.
double decimal(random_bits& random, int low, int high) {
  return signed_value(random, uniform(random, 1, 10) *
                                  std::pow(10.0, integer(random, low, high)));
}

// cos(2 pi l / period) at abscissae l = 0, 1, ..., the table cut to a
// multiple of `whole` points (at least one such).
void periodic(point_sequence& t, int period, std::size_t whole) {
  t.resize(std::max(whole, t.size() / whole * whole));
  for (std::size_t i = 0; i < t.size(); ++i) {
    const double l = static_cast<double>(i);
    t[i] = {l, std::cos(2 * 3.14159265358979323846 * l / period)};
  }
}

struct family {
  const char* name;
  void (*fill)(random_bits&, point_sequence&);
};

// Each family fills x and y of every point; the abscissae default to the
// loader's whole numbers where the family does not care.
const family families[] = {
    {"small integers",
     [](random_bits& r, point_sequence& t) {
       for (std::size_t i = 0; i < t.size(); ++i) {
         t[i] = {static_cast<double>(i), static_cast<double>(integer(r, 0, 6))};
       }
     }},
    // Sums past 2^53 of integer products: the roundings to double meet
    // exact halves (ties) every few hundred steps.
    {"large integers, many ties",
     [](random_bits& r, point_sequence& t) {
       const int bits = static_cast<int>(integer(r, 30, 52));
       for (point& p : t) {
         p = {static_cast<double>(integer(r, 0, 1 << 20)),
              static_cast<double>(integer(r, 0, (1LL << bits) - 1))};
       }
     }},
    {"integers crossing zero",
     [](random_bits& r, point_sequence& t) {
       const long long range = 1LL << integer(r, 2, 50);
       for (std::size_t i = 0; i < t.size(); ++i) {
         t[i] = {static_cast<double>(i) - static_cast<double>(t.size()) / 2,
                 static_cast<double>(integer(r, -range, range))};
       }
     }},
    {"mixed signs",
     [](random_bits& r, point_sequence& t) {
       for (point& p : t) p = {uniform(r, -1e3, 1e3), uniform(r, -1, 1)};
     }},
    // Like the benchmark's tables: 17 significant digits, exponents from
    // -12 to 12.
    {"decimals of every size",
     [](random_bits& r, point_sequence& t) {
       for (std::size_t i = 0; i < t.size(); ++i) {
         t[i] = {static_cast<double>(i + 3), decimal(r, -12, 12)};
       }
     }},
    // Every product of these two significands lies exactly halfway between
    // two 64-bit values, and its even neighbour ends in a tie of double's
    // rounding: one rounding up at 64 bits, against the x87 unit's tie to
    // even, changes a step wherever the sum is 2^11 times a product.
    {"products halfway at 64 bits",
     [](random_bits& r, point_sequence& t) {
       for (point& p : t) {
         p = {signed_value(r, std::ldexp(0x1.1027cc386bbc5p+0,
                                         static_cast<int>(integer(r, 0, 3)))),
              signed_value(r, std::ldexp(0x1.30dp+0,
                                         static_cast<int>(integer(r, 0, 3))))};
       }
     }},
    {"magnitudes 1e-300 to 1e300",
     [](random_bits& r, point_sequence& t) {
       for (point& p : t) p = {decimal(r, -300, 300), decimal(r, -300, 300)};
     }},
    {"subnormals",
     [](random_bits& r, point_sequence& t) {
       for (point& p : t) {
         const double tiny = std::ldexp(
             static_cast<double>(integer(r, 0, (1LL << 52) - 1)), -1074);
         p = {decimal(r, -300, 3), signed_value(r, tiny)};
         if ((r() & 3) == 0) p.y = decimal(r, -310, -300);
       }
     }},
    // A sum that keeps its binade for rows at a time, with signed zeros,
    // subnormals and tiny values among the decimals: the stretches skip
    // their columns, whose steps add nothing, and take the rest.
    {"tiny values among decimals",
     [](random_bits& r, point_sequence& t) {
       for (std::size_t i = 0; i < t.size(); ++i) {
         t[i] = {static_cast<double>(i) * 0.75 - 5, decimal(r, -2, 2) + 200};
         const int kind = static_cast<int>(r() % 16);
         if (kind == 0) t[i].y = signed_value(r, 0);
         if (kind == 1) {
           t[i].y =
               signed_value(r, 0x1p-1074 * static_cast<double>(r() % 1000));
         }
         if (kind == 2) t[i].y = decimal(r, -300, -290);
       }
     }},
    {"zeros",
     [](random_bits& r, point_sequence& t) {
       for (point& p : t) {
         const int kind = static_cast<int>(r() % 4);
         p.x = kind == 0 ? signed_value(r, 0) : uniform(r, -10, 10);
         p.y = kind == 1 ? signed_value(r, 0) : decimal(r, -5, 5);
         if (kind == 3) p.y = signed_value(r, 0);
       }
     }},
    {"inf and nan",
     [](random_bits& r, point_sequence& t) {
       const double specials[] = {std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN(),
                                  -std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::max()};
       for (std::size_t i = 0; i < t.size(); ++i) {
         t[i] = {static_cast<double>(i), decimal(r, -3, 3)};
         if (r() % 64 == 0) t[i].y = specials[r() % 5];
         if (r() % 256 == 0) t[i].x = specials[r() % 5];
       }
     }},
    {"constant abscissae",
     [](random_bits& r, point_sequence& t) {
       const double x = decimal(r, -3, 6);
       for (point& p : t) p = {x, decimal(r, -2, 2)};
     }},
    {"descending abscissae",
     [](random_bits& r, point_sequence& t) {
       const double step = uniform(r, 0.1, 10);
       for (std::size_t i = 0; i < t.size(); ++i) {
         t[i] = {1000 - static_cast<double>(i) * step, uniform(r, -5, 50)};
       }
     }},
    // The first row brings the running sum within a few units of the last
    // place below 2^k; the rest move it by amounts around that distance,
    // up and down, so that it keeps meeting the binade's top.
    {"running sum just below a power of two",
     [](random_bits& r, point_sequence& t) {
       const int k = static_cast<int>(integer(r, -20, 80));
       const int closeness = static_cast<int>(integer(r, 45, 60));
       t[0] = {1, std::ldexp(1.0, k) - std::ldexp(1.0, k - closeness)};
       for (std::size_t i = 1; i < t.size(); ++i) {
         t[i] = {signed_value(
                     r, std::ldexp(1.0, -static_cast<int>(integer(r, 0, 20)))),
                 signed_value(r, std::ldexp(uniform(r, 0, 4), k - closeness))};
       }
     }},
    // Periodic signals times a table of ones, over whole and half periods:
    // each row's running sum crosses zero every half period and passes
    // through every binade up to the row's largest.
    {"cos(2 pi l / 100), whole periods",
     [](random_bits&, point_sequence& t) { periodic(t, 100, 100); }},
    {"cos(2 pi l / 24), half periods",
     [](random_bits&, point_sequence& t) { periodic(t, 24, 12); }},
    // The first row takes the sum to +-2^k; y then comes in pairs v, -v, so
    // that every later row starts about there, and moves it by a few
    // hundred units of its last place, across 2^k and back.
    {"sums hovering at +-2^k",
     [](random_bits& r, point_sequence& t) {
       const int k = static_cast<int>(integer(r, -30, 60));
       const int b = static_cast<int>(integer(r, 40, 46));
       t[0] = {signed_value(r, std::ldexp(1.0, k)), 1};
       for (std::size_t i = 1; i < t.size(); ++i) {
         t[i].x = std::ldexp(i % 2 == 0 ? 1.0 : -1.0, k - b);
         t[i].y =
             i % 2 == 1 ? signed_value(r, uniform(r, 0.5, 4)) : -t[i - 1].y;
       }
       if (t.size() % 2 == 0) t.back().y = 0;
     }},
    {"alternating signs",
     [](random_bits& r, point_sequence& t) {
       const double unit =
           std::ldexp(1.0, static_cast<int>(integer(r, -20, 20)));
       for (std::size_t i = 0; i < t.size(); ++i) {
         const double magnitude = static_cast<double>(integer(r, 1, 9)) * unit;
         t[i] = {static_cast<double>(i), i % 2 == 0 ? magnitude : -magnitude};
       }
     }},
    {"large offsets",
     [](random_bits& r, point_sequence& t) {
       const double offset = 1e9 * static_cast<double>(integer(r, 1, 1000));
       for (std::size_t i = 0; i < t.size(); ++i) {
         t[i] = {offset + static_cast<double>(i), uniform(r, -100, 100)};
       }
     }},
};

struct run_total {
  std::size_t tables = 0;
  std::size_t stretched_steps = 0;
  cross_sum_counts counts;
};

// The serial chain against the parallel sum on one table, with one of the
// pool sizes and a layout cut small enough to give the table several
// blocks per row, tasks and windows.
void compare(const point_sequence& points, std::size_t round,
             run_total* total) {
  static const thread_pool pools[] = {thread_pool(1), thread_pool(2),
                                      thread_pool(7)};
  const thread_pool& pool = pools[round % 3];
  const std::size_t n = points.size();
  // Blocks down to single steps on the small tables, down to a few dozen
  // on the larger ones, where single steps would take long.
  const std::size_t lengths[] = {1, 3, 7, 64, 1000, 16384};
  const std::size_t shortest = n > 300 ? 3 : 0;
  cross_sum_layout layout;
  layout.block_length = lengths[shortest + round / 3 % (6 - shortest)];
  // Where the x87 unit rounds the products, every other table has them
  // rounded in integer arithmetic, as every other platform does.
  layout.integer_products = round % 2 == 1;
  // Every other pair of tables takes the free steps one by one, where the
  // processor could take them in lanes.
  layout.lanes = round / 2 % 2 == 0;
  // Mostly the model in every window, so that it is what is compared; one
  // table in five lets the sum run windows on the chain where it would
  // lose time, and is left out of the model's counts.
  layout.adaptive = round % 5 == 4;
  // Every other four tables never run a window from the guesses alone.
  layout.from_guesses = round / 4 % 2 == 0;
  // Segments from a few steps up, whatever the policy's choice, so that
  // the model carries the blocks it can.
  layout.shortest_segment = 3;
  const std::size_t length = std::min(layout.block_length, n);
  const std::size_t segments = (n + length - 1) / length;
  const std::size_t blocks = n * segments;
  const std::size_t rows_per_task = 1 + round % 5;
  layout.task_steps = length * rows_per_task;
  const std::size_t tasks = (n + rows_per_task - 1) / rows_per_task * segments;
  // About four windows (each starts the pool's threads again), so that
  // the guesses learn the chain's drift.
  layout.window_tasks =
      std::max<std::size_t>(1, tasks / (std::size_t{4} * pool.size()));

  double serial = 0;
  ASSERT_TRUE(cross_sum_serial(points, nullptr, &serial));
  // The block model on its own, then the binade stretches on their own
  // (with the chain for the rows they leave): each gives the chain's bits.
  double parallel = 0;
  cross_sum_counts counts;
  layout.stretches = false;
  ASSERT_TRUE(
      cross_sum_parallel(points, pool, nullptr, &parallel, layout, &counts));
  EXPECT_EQ(counts.modelled + counts.redone, blocks);
  EXPECT_EQ(counts.modelled_steps + counts.chained_steps, n * n);
  if (!same_bits(serial, parallel)) {
    ADD_FAILURE() << "serial " << std::hexfloat << serial << ", model "
                  << parallel << " on " << pool.size() << " threads, blocks of "
                  << layout.block_length << ", for " << table_text(points);
  }
  cross_sum_layout stretches_only = layout;
  stretches_only.stretches = true;
  stretches_only.model = false;
  double stretched = 0;
  cross_sum_counts stretch_counts;
  ASSERT_TRUE(cross_sum_parallel(points, pool, nullptr, &stretched,
                                 stretches_only, &stretch_counts));
  if (!same_bits(serial, stretched)) {
    ADD_FAILURE() << "serial " << std::hexfloat << serial << ", stretches "
                  << stretched << " on " << pool.size() << " threads, for "
                  << table_text(points);
  }
  if (layout.adaptive) return;
  ++total->tables;
  total->stretched_steps += stretch_counts.stretched_steps;
  total->counts.modelled += counts.modelled;
  total->counts.redone += counts.redone;
  total->counts.modelled_steps += counts.modelled_steps;
  total->counts.chained_steps += counts.chained_steps;
}

void compare_families(int tables, std::size_t low, std::size_t high,
                      std::uint64_t seed) {
  constexpr std::size_t family_count = sizeof families / sizeof families[0];
  run_total totals[family_count];
  random_bits random(seed);
  for (int i = 0; i < tables; ++i) {
    const std::size_t f = static_cast<std::size_t>(i) % family_count;
    point_sequence points(static_cast<std::size_t>(integer(
        random, static_cast<long long>(low), static_cast<long long>(high))));
    families[f].fill(random, points);
    SCOPED_TRACE(families[f].name);
    compare(points, static_cast<std::size_t>(i) / family_count, &totals[f]);
    if (::testing::Test::HasFailure()) return;
  }
  for (std::size_t f = 0; f < family_count; ++f) {
    std::printf(
        "%-40s %5zu tables %9zu blocks modelled %8zu in part chained, "
        "%5.1f %% of the steps chained, %5.1f %% in stretches\n",
        families[f].name, totals[f].tables, totals[f].counts.modelled,
        totals[f].counts.redone,
        100.0 * static_cast<double>(totals[f].counts.chained_steps) /
            static_cast<double>(totals[f].counts.chained_steps +
                                totals[f].counts.modelled_steps),
        100.0 * static_cast<double>(totals[f].stretched_steps) /
            static_cast<double>(totals[f].counts.chained_steps +
                                totals[f].counts.modelled_steps));
  }
  // The model must carry a good share of the blocks and steps (most of
  // them with the policy's sizes), or the comparison proves little.
  for (const char* name :
       {"small integers", "large integers, many ties", "decimals of every size",
        "large offsets", "cos(2 pi l / 100), whole periods",
        "cos(2 pi l / 24), half periods", "sums hovering at +-2^k",
        "alternating signs", "integers crossing zero",
        "running sum just below a power of two"}) {
    for (std::size_t f = 0; f < family_count; ++f) {
      // A family can draw no table where the sanitizers cut the count.
      if (std::string(families[f].name) == name && totals[f].tables > 0) {
        SCOPED_TRACE(name);
        EXPECT_GT(totals[f].counts.modelled * 4, totals[f].counts.redone);
        EXPECT_GT(totals[f].counts.modelled_steps * 4,
                  totals[f].counts.chained_steps);
      }
    }
  }
}

// Where extended is x87 long double the unit itself rounds the model's
// products, the fastest way; the integer rounding is for elsewhere.
TEST(CrossSum, RoundsWithTheX87UnitWhereExtendedIsIt) {
  if (!std::is_same<extended, long double>::value) {
    GTEST_SKIP() << "extended is the software type here";
  }
  EXPECT_TRUE(cross_sum_x87_products());
}

TEST(CrossSum, ParallelEqualsTheSerialChainOnSmallTables) {
  compare_families(small_tables, 1, 300, 1);
}

TEST(CrossSum, ParallelEqualsTheSerialChainOnLargerTables) {
  compare_families(large_tables, 301, 3000, 2);
}

// Where rows repeat their roundings (abscissae alternating between two
// values, the sum kept next to 2^30) the blocks are guessed from the rows
// before them and run from those guesses on the chain; halfway the
// abscissae change, the guesses miss, and the join runs those blocks on
// its own chain.
TEST(CrossSum, RunsFromTheGuessesWhereRowsRepeatAndRedoesTheBlocksThatMiss) {
  point_sequence points(2000);
  random_bits random(7);
  points[0] = {std::ldexp(1.0, 30), 1};
  for (std::size_t i = 1; i < points.size(); ++i) {
    const double scale = i < points.size() / 2 ? 1 : 3;
    points[i].x = std::ldexp(i % 2 == 0 ? scale : -scale, -14);
    points[i].y = i % 2 == 1 ? signed_value(random, uniform(random, 0.5, 4))
                             : -points[i - 1].y;
  }
  points.back().y = 0;
  double serial = 0;
  ASSERT_TRUE(cross_sum_serial(points, nullptr, &serial));
  const thread_pool pool(4);
  cross_sum_layout layout;
  layout.block_length = 500;
  layout.task_steps = 500 * 8;
  layout.window_tasks = 2;
  layout.adaptive = false;
  layout.stretches = false;  // the block model alone, whatever the policy
  for (const bool from_guesses : {true, false}) {
    SCOPED_TRACE(from_guesses);
    layout.from_guesses = from_guesses;
    double parallel = 0;
    cross_sum_counts counts;
    ASSERT_TRUE(
        cross_sum_parallel(points, pool, nullptr, &parallel, layout, &counts));
    EXPECT_TRUE(same_bits(serial, parallel))
        << std::hexfloat << serial << " " << parallel;
    if (from_guesses) {
      EXPECT_GT(counts.missed, 0u);
      EXPECT_GT(counts.from_guesses, 10 * counts.missed);
    } else {
      EXPECT_EQ(counts.from_guesses, 0u);
    }
  }
}

}  // namespace

namespace {

class counting_monitor : public work_monitor {
 public:
  explicit counting_monitor(int answers_yes) : answers_yes_(answers_yes) {}

  bool keep_going(double fraction_done) override {
    EXPECT_GE(fraction_done, last_);
    EXPECT_LE(fraction_done, 1);
    last_ = fraction_done;
    return ++asked_ <= answers_yes_;
  }

  int asked() const { return asked_; }

 private:
  int answers_yes_;
  int asked_ = 0;
  double last_ = 0;
};

TEST(CrossSum, BothStopWhenTheMonitorSaysSoAndReportRisingFractions) {
  point_sequence points(2000);
  for (std::size_t i = 0; i < points.size(); ++i) {
    points[i] = {static_cast<double>(i), 0.5 + static_cast<double>(i % 7)};
  }
  const thread_pool pool(3);
  cross_sum_layout layout;
  layout.block_length = 500;
  layout.task_steps = 20000;
  layout.window_tasks = 4;
  for (const int yes : {0, 5, 1000000}) {
    SCOPED_TRACE(yes);
    double serial = -1;
    counting_monitor serial_monitor(yes);
    EXPECT_EQ(cross_sum_serial(points, &serial_monitor, &serial),
              yes == 1000000);
    double parallel = -1;
    counting_monitor parallel_monitor(yes);
    EXPECT_EQ(
        cross_sum_parallel(points, pool, &parallel_monitor, &parallel, layout),
        yes == 1000000);
    EXPECT_TRUE(same_bits(serial, parallel));
    if (yes == 0) {
      // Stopped before the first step: the sum is left alone.
      EXPECT_EQ(parallel, -1);
      EXPECT_EQ(parallel_monitor.asked(), 1);
    } else if (yes == 1000000) {
      EXPECT_GT(parallel_monitor.asked(), 1);
    }
  }
}

}  // namespace
