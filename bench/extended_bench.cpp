// The software extended type against x87 long double: time per operation
// over a block of independent operands (+, *, / of extendeds, a double
// widened and narrowed back, sums, products and line points of doubles with
// and without the software type's shortcuts), and the fit's inner step,
// whose chain of dependent updates runs on latency, in either type.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <vector>

#include "numeric/extended.h"
#include "table/func.h"

namespace {

constexpr std::size_t block = 1024;

std::vector<double> random_doubles(unsigned seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> value(-1000.0, 1000.0);
  std::vector<double> values(block);
  for (double& v : values) v = value(random);
  return values;
}

template <typename number>
std::vector<number> random_numbers(unsigned seed) {
  std::vector<number> numbers;
  // Products of doubles: full 64-bit significands, as the fit's are.
  const std::vector<double> l = random_doubles(seed);
  const std::vector<double> r = random_doubles(seed + 1);
  for (std::size_t i = 0; i < block; ++i) {
    numbers.push_back(number(l[i]) * number(r[i]));
  }
  return numbers;
}

void per_operation(benchmark::State& state) {
  state.counters["op"] =
      benchmark::Counter(static_cast<double>(block),
                         benchmark::Counter::kIsIterationInvariantRate |
                             benchmark::Counter::kInvert);
}

template <typename number, typename operation>
void binary(benchmark::State& state, operation op) {
  const std::vector<number> l = random_numbers<number>(1);
  const std::vector<number> r = random_numbers<number>(3);
  std::vector<number> out(block);
  for (auto _ : state) {
    for (std::size_t i = 0; i < block; ++i) out[i] = op(l[i], r[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  per_operation(state);
}

template <typename number>
void add(benchmark::State& state) {
  binary<number>(state, [](number l, number r) { return l + r; });
}
template <typename number>
void multiply(benchmark::State& state) {
  binary<number>(state, [](number l, number r) { return l * r; });
}
template <typename number>
void divide(benchmark::State& state) {
  binary<number>(state, [](number l, number r) { return l / r; });
}

template <typename number>
void widen_and_round(benchmark::State& state) {
  const std::vector<double> values = random_doubles(5);
  const std::vector<number> offsets = random_numbers<number>(7);
  std::vector<double> out(block);
  for (auto _ : state) {
    for (std::size_t i = 0; i < block; ++i) {
      out[i] = static_cast<double>(number(values[i]) + offsets[i]);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  per_operation(state);
}

// A sum, a product and an interpolated point of stored doubles, rounded
// back to double: x87, the software type's operations alone, and the
// software type with its shortcuts through double arithmetic.
template <typename operation>
void of_doubles(benchmark::State& state, operation op) {
  binary<double>(state, op);
}

void sum_of_doubles_x87(benchmark::State& state) {
  of_doubles(state, [](double l, double r) {
    return static_cast<double>(static_cast<long double>(l) + r);
  });
}
void sum_of_doubles_soft(benchmark::State& state) {
  of_doubles(state, [](double l, double r) {
    return static_cast<double>(soft_extended(l) + soft_extended(r));
  });
}
void sum_of_doubles_shortcut(benchmark::State& state) {
  of_doubles(state, soft_sum_to_double);
}
void product_of_doubles_x87(benchmark::State& state) {
  of_doubles(state, [](double l, double r) {
    return static_cast<double>(static_cast<long double>(l) * r);
  });
}
void product_of_doubles_soft(benchmark::State& state) {
  of_doubles(state, [](double l, double r) {
    return static_cast<double>(soft_extended(l) * soft_extended(r));
  });
}
void product_of_doubles_shortcut(benchmark::State& state) {
  of_doubles(state, soft_product_to_double);
}
// Halfway along a segment of unit width from (0, l) to (1, r).
void line_point_x87(benchmark::State& state) {
  of_doubles(state, [](double l, double r) {
    using wide = long double;
    const auto slope = static_cast<double>((wide{r} - wide{l}) / wide{1});
    return static_cast<double>(wide{0.5} * wide{slope} + wide{l});
  });
}
void line_point_soft(benchmark::State& state) {
  of_doubles(state, [](double l, double r) {
    const auto slope = static_cast<double>(
        (soft_extended(r) - soft_extended(l)) / soft_extended(1));
    return static_cast<double>(soft_extended(0.5) * soft_extended(slope) +
                               soft_extended(l));
  });
}
void line_point_shortcut(benchmark::State& state) {
  of_doubles(state, [](double l, double r) {
    return soft_line_point_to_double(0.5, 0, l,
                                     soft_slope_to_double(0, l, 1, r));
  });
}

BENCHMARK(sum_of_doubles_x87);
BENCHMARK(sum_of_doubles_soft);
BENCHMARK(sum_of_doubles_shortcut);
BENCHMARK(product_of_doubles_x87);
BENCHMARK(product_of_doubles_soft);
BENCHMARK(product_of_doubles_shortcut);
BENCHMARK(line_point_x87);
BENCHMARK(line_point_soft);
BENCHMARK(line_point_shortcut);

BENCHMARK_TEMPLATE(add, long double);
BENCHMARK_TEMPLATE(add, soft_extended);
BENCHMARK_TEMPLATE(multiply, long double);
BENCHMARK_TEMPLATE(multiply, soft_extended);
BENCHMARK_TEMPLATE(divide, long double);
BENCHMARK_TEMPLATE(divide, soft_extended);
BENCHMARK_TEMPLATE(widen_and_round, long double);
BENCHMARK_TEMPLATE(widen_and_round, soft_extended);

constexpr int fit_points = 2000;

// The fit's n*n cross-sum loop as Approxy runs it, in either type.
template <typename number>
void fit_step(benchmark::State& state) {
  const std::vector<double> xs = random_doubles(11);
  const std::vector<double> ys = random_doubles(13);
  for (auto _ : state) {
    double sxsy = 0;
    for (int p = 0; p < fit_points; ++p) {
      const number xp = xs[static_cast<std::size_t>(p) % block];
      for (int l = 0; l < fit_points; ++l) {
        sxsy = static_cast<double>(
            number(sxsy) +
            xp * number(ys[static_cast<std::size_t>(l) % block]));
      }
    }
    benchmark::DoNotOptimize(sxsy);
  }
  state.counters["step"] =
      benchmark::Counter(static_cast<double>(fit_points) * fit_points,
                         benchmark::Counter::kIsIterationInvariantRate |
                             benchmark::Counter::kInvert);
}
BENCHMARK_TEMPLATE(fit_step, long double)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(fit_step, soft_extended)->Unit(benchmark::kMillisecond);

}  // namespace
