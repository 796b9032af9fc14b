// The fit's n*n sum on the data kinds it meets: each kind's sum on the
// serial chain (one thread) and on the pool, the time of each, and whether
// the bits agree. Usage: bench_fit_kinds N [THREADS [KIND...]]
//   THREADS 0 (the default) takes every processor the process may use;
//   SERIAL=0 in the environment leaves the serial chain out (for sizes
//   where it takes hours), INTEGER=1 rounds the products in integer
//   arithmetic even where the x87 unit could, LANES=0 takes the model's
//   and the chain's steps one by one even where the processor has vector
//   lanes, GUESSES=0 runs the model even where the guesses keep hitting.
// Kinds: random (the benchmark's decimals), cos100, cos24 (cos(2 pi l / P)
// times a table of ones, over whole periods), power (a sum kept next to a
// power of two, whose rows alternate between two abscissae and so repeat
// their roundings every two rows), power_distinct (the same with no two
// rows alike), ties (integers whose sums pass 2^53 and meet exact
// halves), trend (a trend plus noise, x from 2^20), alternating (+-0.1),
// pairs (v, -v, x from 2^16), ones (a table of ones).
// Each row gives SxSy's bits in hex and whether they equal the
// reference: the serial chain's, or with SERIAL=0 the hex value given in
// REFERENCE_<kind> (from an earlier build's row), or none.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "operations/cross_sum/cross_sum.h"
#include "platform/processors.h"
#include "table/func.h"
#include "threads/parallel_runs.h"
#include "threads/thread_pool.h"

namespace {

point_sequence make_kind(const std::string& kind, std::size_t n) {
  point_sequence points(n);
  std::mt19937_64 random(n * 7919 + 17);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> exponent(-12, 12);
  const double pi = 3.14159265358979323846;
  for (std::size_t i = 0; i < n; ++i) {
    const double l = static_cast<double>(i);
    if (kind == "random") {
      const double value = mantissa(random) * std::pow(10.0, exponent(random));
      points[i] = {l + 3, (random() & 1) != 0 ? -value : value};
    } else if (kind == "cos100") {
      points[i] = {l, std::cos(2 * pi * l / 100)};
    } else if (kind == "cos24") {
      points[i] = {l, std::cos(2 * pi * l / 24)};
    } else if (kind == "power") {
      // The first row takes the sum to 2^40; the values come in pairs v,
      // -v and the abscissae after the first are +-2^-4, so that every
      // row starts about there and moves it by a few hundred units of its
      // last place, across 2^40 and back.
      const double v = std::uniform_real_distribution<double>(0.5, 4)(random);
      points[i].x =
          i == 0 ? std::ldexp(1.0, 40) : (i % 2 == 0 ? 1 : -1) * 0x1p-4;
      points[i].y = i == 0       ? 1
                    : i % 2 == 1 ? ((random() & 1) != 0 ? -v : v)
                                 : -points[i - 1].y;
    } else if (kind == "power_distinct") {
      // The same, but each pair of rows takes its own abscissae, +-a with
      // a from 2^-4 up to about 1.5 * 2^-4, so that no row repeats the
      // roundings of another.
      const double v = std::uniform_real_distribution<double>(0.5, 4)(random);
      const double a =
          0x1p-4 * (1 + static_cast<double>(i / 2 % 4096) * 0x1p-13);
      points[i].x = i == 0 ? std::ldexp(1.0, 40) : (i % 2 == 0 ? 1 : -1) * a;
      points[i].y = i == 0       ? 1
                    : i % 2 == 1 ? ((random() & 1) != 0 ? -v : v)
                                 : -points[i - 1].y;
    } else if (kind == "trend") {
      // Measured-like: a trend plus noise, with abscissae from 2^20.
      const double noise = std::normal_distribution<double>(0, 1)(random);
      points[i] = {std::ldexp(1.0, 20) + l, 3 + 0.25 * l + noise};
    } else if (kind == "alternating") {
      // +-0.1 times ones: the sum returns to about zero every step.
      points[i] = {1 + l, i % 2 == 0 ? 0.1 : -0.1};
    } else if (kind == "pairs") {
      // Pairs v, -v with x from 2^16: zero after every second step.
      const double v = std::uniform_real_distribution<double>(0.5, 4)(random);
      points[i] = {std::ldexp(1.0, 16) + l, i % 2 == 0 ? v : -points[i - 1].y};
    } else if (kind == "ones") {
      points[i] = {1 + l, 1};
    } else if (kind == "ties") {
      points[i] = {l, static_cast<double>(random() % (std::uint64_t{1} << 40))};
    } else {
      std::fprintf(stderr, "bench_fit_kinds: no kind %s\n", kind.c_str());
      std::exit(2);
    }
  }
  if ((kind == "power" || kind == "power_distinct") && n % 2 == 0)
    points[n - 1].y = 0;
  return points;
}

// The processor time of the whole process: on one thread, the run's own
// time however busy the machine is.
double cpu_seconds_since(std::clock_t start) {
  return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s N [THREADS [KIND...]]\n", argv[0]);
    return 2;
  }
  const auto n = static_cast<std::size_t>(std::atoll(argv[1]));
  unsigned threads = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 0;
  if (threads == 0) threads = processors_available();
  std::vector<std::string> kinds;
  for (int i = 3; i < argc; ++i) kinds.emplace_back(argv[i]);
  if (kinds.empty())
    kinds = {"random", "cos100", "cos24",       "power", "power_distinct",
             "ties",   "trend",  "alternating", "pairs", "ones"};
  const char* serial_setting = std::getenv("SERIAL");
  const bool serial =
      serial_setting == nullptr || std::strcmp(serial_setting, "0") != 0;
  const char* integer_setting = std::getenv("INTEGER");
  cross_sum_layout layout;
  layout.integer_products =
      integer_setting != nullptr && std::strcmp(integer_setting, "1") == 0;
  if (const char* v = std::getenv("ADAPTIVE"))
    layout.adaptive = std::strcmp(v, "0") != 0;
  if (const char* v = std::getenv("BLOCK"))
    layout.block_length = std::strtoul(v, nullptr, 10);
  if (const char* v = std::getenv("TASK"))
    layout.task_steps = std::strtoul(v, nullptr, 10);
  if (const char* v = std::getenv("WINDOW"))
    layout.window_tasks = std::strtoul(v, nullptr, 10);
  if (const char* v = std::getenv("LANES"))
    layout.lanes = std::strcmp(v, "0") != 0;
  if (const char* v = std::getenv("GUESSES"))
    layout.from_guesses = std::strcmp(v, "0") != 0;
  if (const char* v = std::getenv("STRETCHES"))
    layout.stretches = std::strcmp(v, "0") != 0;
  const thread_pool pool(threads);
  std::printf("%-12s %9s %9s %7s %9s %8s %7s %7s  %-22s %s\n", "kind", "points",
              "serial", "threads", "parallel", "speed-up", "chained", "stretch",
              "SxSy", "reference");
  int status = 0;
  for (const std::string& kind : kinds) {
    const point_sequence points = make_kind(kind, n);
    double chain = 0;
    double chain_seconds = 0;
    double chain_cpu = 0;
    if (serial) {
      const std::clock_t cpu = std::clock();
      const auto start = std::chrono::steady_clock::now();
      cross_sum_serial(points, nullptr, &chain);
      chain_seconds = seconds_since(start);
      chain_cpu = cpu_seconds_since(cpu);
    }
    double sum = 0;
    cross_sum_counts counts;
    const std::clock_t cpu = std::clock();
    const std::uint64_t rounds = stage_runs::fit.runs();
    const std::uint64_t shared = stage_runs::fit.shared();
    const auto start = std::chrono::steady_clock::now();
    cross_sum_parallel(points, pool, nullptr, &sum, layout, &counts);
    const double parallel_seconds = seconds_since(start);
    const double parallel_cpu = cpu_seconds_since(cpu);
    // The reference: the chain, or a value given for the kind.
    const std::string name = "REFERENCE_" + kind;
    const char* given = std::getenv(name.c_str());
    if (given != nullptr && *given == '\0') given = nullptr;
    std::string verdict = "none";
    if (serial || given != nullptr) {
      const double reference = serial ? chain : std::strtod(given, nullptr);
      const bool same = std::memcmp(&reference, &sum, sizeof sum) == 0;
      verdict =
          same ? (serial ? "same as chain" : "same as given") : "DIFFERENT";
      if (!same) status = 1;
    }
    const double steps = static_cast<double>(n) * static_cast<double>(n);
    const double chained =
        100.0 * static_cast<double>(counts.chained_steps) / steps;
    const double stretched =
        100.0 * static_cast<double>(counts.stretched_steps) / steps;
    char serial_text[32] = "-";
    char speed_text[32] = "-";
    if (serial) {
      std::snprintf(serial_text, sizeof serial_text, "%.3fs", chain_seconds);
      std::snprintf(speed_text, sizeof speed_text, "%.1fx",
                    chain_seconds / parallel_seconds);
    }
    std::printf("%-12s %9zu %9s %7u %8.3fs %8s %6.2f%% %6.2f%%  %-22a %s\n",
                kind.c_str(), n, serial_text, pool.size(), parallel_seconds,
                speed_text, chained, stretched, sum, verdict.c_str());
    if (std::getenv("COUNTS") != nullptr) {
      std::printf(
          "  stretches %zu (%zu cut), active %.2f%% of their steps, rounds "
          "%llu (%llu on more than one thread), windows %zu on the chain, %zu "
          "on the pool; processor time %.3fs serial, %.3fs parallel\n",
          counts.stretches, counts.cut_stretches,
          counts.stretched_steps == 0
              ? 0.0
              : 100.0 * static_cast<double>(counts.active_steps) /
                    static_cast<double>(counts.stretched_steps),
          static_cast<unsigned long long>(stage_runs::fit.runs() - rounds),
          static_cast<unsigned long long>(stage_runs::fit.shared() - shared),
          counts.chain_windows, counts.pool_windows, chain_cpu, parallel_cpu);
    }
    std::fflush(stdout);
  }
  return status;
}
