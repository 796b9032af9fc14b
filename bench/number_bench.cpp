// One number parsed and one formatted, by tabfunc's functions and by the
// library calls they stand beside.

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "table/number_format.h"
#include "table/table_text.h"

namespace {

// Each benchmark that steps through prepared samples wraps its index with this, so the vectors
// must hold exactly this many entries. As a power of two (4096), the remainder costs only a mask
// inside the timed loop.
constexpr std::size_t sample_size = 1 << 12;

// Values like the benchmark's tables: mantissas in [1, 10), decimal
// exponents from -12 to 12, either sign.
std::vector<double> sample_values() {
  // The fixed seed makes every call return the same sequence, so competing functions are timed on
  // identical numbers.
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> exponent(-12, 12);
  std::vector<double> values(sample_size);
  for (double& value : values) {
    std::string text = "1e" + std::to_string(exponent(random));
    value = mantissa(random) * std::stod(text);
    if (random() & 1) value = -value;
  }
  return values;
}

std::vector<std::string> sample_words() {
  std::vector<std::string> words;
  for (double value : sample_values()) {
    char text[32];
    // Seventeen significant digits identify a double exactly. The longest text, such as
    // -1.2345678901234567e-12, takes 23 characters, so 32 are enough. No terminator is written,
    // hence the word is built from the end pointer.
    const char* end = std::to_chars(text, text + sizeof text, value,
                                    std::chars_format::general, 17)
                          .ptr;
    words.emplace_back(static_cast<const char*>(text), end);
  }
  return words;
}

void parse_number_once(benchmark::State& state) {
  const std::vector<std::string> words = sample_words();
  std::size_t i = 0;
  for (auto _ : state) {
    double value = 0;
    benchmark::DoNotOptimize(parse_number(words[i], &value));
    // Both the returned result and the stored value are kept observable, or the compiler could
    // drop the parsing.
    benchmark::DoNotOptimize(value);
    i = (i + 1) % sample_size;
  }
}
BENCHMARK(parse_number_once);

void from_chars_once(benchmark::State& state) {
  const std::vector<std::string> words = sample_words();
  std::size_t i = 0;
  for (auto _ : state) {
    double value = 0;
    const std::string& word = words[i];
    benchmark::DoNotOptimize(
        std::from_chars(word.data(), word.data() + word.size(), value));
    benchmark::DoNotOptimize(value);
    i = (i + 1) % sample_size;
  }
}
BENCHMARK(from_chars_once);

void format_number_once(benchmark::State& state) {
  const std::vector<double> values = sample_values();
  std::size_t i = 0;
  char text[max_number_length];
  for (auto _ : state) {
    benchmark::DoNotOptimize(format_number(values[i], text));
    // The sink above keeps only the returned pointer alive; this makes the characters written to
    // the buffer count as used too.
    benchmark::ClobberMemory();
    i = (i + 1) % sample_size;
  }
}
BENCHMARK(format_number_once);

void format_number_with_to_chars_once(benchmark::State& state) {
  const std::vector<double> values = sample_values();
  std::size_t i = 0;
  char text[max_number_length];
  for (auto _ : state) {
    benchmark::DoNotOptimize(format_number_with_to_chars(values[i], text));
    benchmark::ClobberMemory();
    i = (i + 1) % sample_size;
  }
}
BENCHMARK(format_number_with_to_chars_once);

// Whole-number abscissae, as in every written table.
void format_abscissa_once(benchmark::State& state) {
  std::size_t i = 0;
  char text[max_number_length];
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        format_number(static_cast<double>(i % 10000000), text));
    benchmark::ClobberMemory();
    // The stride shares no factor with 10000000, so every abscissa below that comes up before one
    // repeats: 0, 7919, 15838, and after 1263 steps 10001697 wraps to 1697.
    i += 7919;
  }
}
BENCHMARK(format_abscissa_once);

}  // namespace
