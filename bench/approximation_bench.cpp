// One inner step of the fit: the tightest loop that keeps its rounding rule
// (a long double product and add, rounded to double after every update)
// next to the serial chain of the fit's cross sum and Approxy itself on all
// the program's threads, each as time per step.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <vector>

#include "operations/cross_sum/cross_sum.h"
#include "table/func.h"

namespace {

constexpr int fit_points = 4000;

func fit_source() {
  func table(0, fit_points - 1, 1);
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> value(-1000.0, 1000.0);
  for (point& p : table.points) p.y = value(random);
  return table;
}

void set_steps(benchmark::State& state) {
  const double steps = static_cast<double>(fit_points) * fit_points;
  state.counters["step"] =
      benchmark::Counter(steps, benchmark::Counter::kIsIterationInvariantRate |
                                    benchmark::Counter::kInvert);
}

void fit_floor_step(benchmark::State& state) {
  const func source = fit_source();
  const point* const first = source.points.data();
  const point* const end = first + source.count;
  for (auto _ : state) {
    double sxsy = 0;
    for (const point* p = first; p != end; ++p) {
      const extended xp = p->x;
      for (const point* l = first; l != end; ++l) {
        sxsy = static_cast<double>(extended(sxsy) + xp * extended(l->y));
      }
    }
    benchmark::DoNotOptimize(sxsy);
  }
  set_steps(state);
}
BENCHMARK(fit_floor_step)->Unit(benchmark::kMillisecond);

void cross_sum_serial_step(benchmark::State& state) {
  const func source = fit_source();
  for (auto _ : state) {
    double sum = 0;
    cross_sum_serial(source.points, nullptr, &sum);
    benchmark::DoNotOptimize(sum);
  }
  set_steps(state);
}
BENCHMARK(cross_sum_serial_step)->Unit(benchmark::kMillisecond);

void approxy_step(benchmark::State& state) {
  func source = fit_source();
  for (auto _ : state) {
    func line = source.Approxy();
    benchmark::DoNotOptimize(line.points.data());
  }
  set_steps(state);
}
BENCHMARK(approxy_step)->Unit(benchmark::kMillisecond);

}  // namespace
