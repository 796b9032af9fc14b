// Compares format_number byte for byte with the reference rule: std::to_chars
// general with precision 6, the exponent widened to three digits, NaN
// unsigned. One in sixteen values is also checked against the C library's
// "%.6g". Families of values: random bit patterns, random values near 1,
// the neighbourhood of every power of ten and of every 999999.5 * 10^k,
// integers, halves, exact decimal ties at the seventh digit and their
// neighbours.
// Usage: format_differential [COUNT [THREADS]]   (COUNT default 10^8)

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "table/number_format.h"

namespace {

// Scrambles an index into 64 random-looking bits. Each step can be undone modulo 2^64, so
// different indices give different results, and without any stored state a value depends on its
// index alone, whichever thread asks for it.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15u;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebu;
  return x ^ (x >> 31);
}

double from_bits(std::uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::uint64_t to_bits(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The double `steps` representable values away from a positive `center`.
double step_from(double center, long long steps) {
  // Positive doubles are ordered like their bit patterns read as integers, so adding to the
  // pattern moves to neighbouring values, even across a power of two: one step down from 1.0 is 1
  // - 2^-53. A negative count works through unsigned wrap-around.
  return from_bits(to_bits(center) + static_cast<std::uint64_t>(steps));
}

// Builds the expected text. For 0.00001 std::to_chars gives 1e-05; e is at 1 and two digits follow
// the sign, so one zero is inserted at position 3, giving 1e-005.
std::string reference(double value) {
  if (std::isnan(value)) return "nan";
  char text[64];
  const char* end = std::to_chars(text, text + sizeof text, value,
                                  std::chars_format::general, 6)
                        .ptr;
  std::string result(static_cast<const char*>(text), end);
  const std::size_t e = result.find('e');
  if (e != std::string::npos) {
    const std::size_t digits = result.size() - (e + 2);
    if (digits < 3) result.insert(e + 2, 3 - digits, '0');
  }
  return result;
}

// A second opinion that does not rest on std::to_chars, widened by the same rule so that the two
// texts can be compared directly.
std::string c_library(double value) {
  if (std::isnan(value)) return "nan";
  char text[64];
  const int length = std::snprintf(text, sizeof text, "%.6g", value);
  std::string result(text, static_cast<std::size_t>(length));
  const std::size_t e = result.find('e');
  if (e != std::string::npos) {
    const std::size_t digits = result.size() - (e + 2);
    if (digits < 3) result.insert(e + 2, 3 - digits, '0');
  }
  return result;
}

struct family {
  const char* name;
  // The shares in the table below add up to 1.
  double share;  // of COUNT
  // Must depend on i alone and change no shared state, since all threads call it at once.
  double (*make)(std::uint64_t i);
};

// Centres: 10^k for k = -323..308, and 999999.5 * 10^k for k = -329..302.
std::vector<double> powers_of_ten;
// Where rounding to six digits carries into a new power of ten: just below 999999.5 the text is
// 999999, from there on it is 1e+006. main fills both lists before it starts the threads, which
// then only read them.
std::vector<double> rounding_boundaries;

// Uses only the top bit, so callers that spend the high bits on the value shift another bit up. A
// zero can become -0.0, whose sign is printed too.
double with_sign(double value, std::uint64_t random) {
  return (random >> 63) != 0 ? -value : value;
}

// Visits every centre once before moving one step further out. With 632 centres, i = 1901 gives
// centre 5 and j = 3, hence steps = 2. The list must not be empty.
double neighbour(const std::vector<double>& centres, std::uint64_t i) {
  const std::uint64_t count = centres.size();
  const double centre = centres[i % count];
  const long long j = static_cast<long long>(i / count);
  // 0, +1, -1, +2, -2, ... representable values from the centre.
  const long long steps = (j + 1) / 2 * (j % 2 == 1 ? 1 : -1);
  return with_sign(step_from(centre, steps), mix(i));
}

// Reaches every kind of double, including subnormals, infinities and NaNs.
double random_bits(std::uint64_t i) { return from_bits(mix(i)); }

double near_one(std::uint64_t i) {
  const std::uint64_t r = mix(i);
  // A biased exponent from 993 to 1053, so magnitudes run from 2^-30 up to just below 2^31. The
  // mask on the next line keeps the sign and the 52 fraction bits of r.
  const std::uint64_t exponent = 1023 - 30 + (r >> 52) % 61;
  return from_bits((r & 0x800fffffffffffffu) | (exponent << 52));
}

double near_powers_of_ten(std::uint64_t i) {
  return neighbour(powers_of_ten, i);
}

double near_rounding_boundaries(std::uint64_t i) {
  return neighbour(rounding_boundaries, i);
}

double integers(std::uint64_t i) {
  const std::uint64_t r = mix(i);
  // Every other one counts up from 0, the rest are random below 2^53.
  const std::uint64_t whole = i % 2 == 0 ? i / 2 : r >> 11;
  return with_sign(static_cast<double>(whole), r << 1);
}

double halves(std::uint64_t i) {
  const std::uint64_t r = mix(i);
  // The random part stays below 2^52, which leaves a bit for the half, so the sum is exact. From
  // 100000.5 up to 999999.5 each half is a tie at the seventh digit.
  const std::uint64_t whole = i % 2 == 0 ? i / 2 : r >> 12;
  return with_sign(static_cast<double>(whole) + 0.5, r << 1);
}

// Values whose exact binary value ends in a 5 at the seventh significant
// digit, and the values up to three steps either side. Below 10^6 they are
// o / 2^(q+1) with o odd and 5^q * o in [2 * 10^5, 2 * 10^6), q = 0..9 (such
// as 0.6171875 and 2^-10); above, (2N+1) * 5^t * 2^(t-1) (such as 1234565).
double decimal_ties(std::uint64_t i) {
  const std::uint64_t r = mix(i);
  const long long steps = static_cast<long long>(i % 7) - 3;
  double tie;
  if ((r & 1) == 0) {
    const int q = static_cast<int>((r >> 1) % 10);
    std::uint64_t five = 1;
    for (int k = 0; k < q; ++k) five *= 5;
    // Rounds up, while high rounds down, so that 5^q * o stays within its bounds. For q = 6, five
    // is 15625 and o lies between 13 and 128.
    const std::uint64_t low = (200000 + five - 1) / five;
    const std::uint64_t high = 2000000 / five;
    std::uint64_t o = low + (r >> 8) % (high - low + 1);
    // An even o would cancel against the denominator and lose the final 5, so it moves to an odd
    // neighbour within the range.
    if (o % 2 == 0) o = o + 1 <= high ? o + 1 : o - 1;
    // Equals o * 5^(q+1) / 10^(q+1), whose numerator is an odd multiple of 5 with seven digits.
    // For o = 79 and q = 6 it is 6171875, the digits of 0.6171875.
    tie = std::ldexp(static_cast<double>(o), -(q + 1));
  } else {
    const int t = 1 + static_cast<int>((r >> 1) % 13);
    const std::uint64_t n = 100000 + (r >> 8) % 900000;
    std::uint64_t five = 1;
    for (int k = 0; k < t; ++k) five *= 5;
    // Equals (10n + 5) * 10^(t-1): n = 123456 with t = 1 gives 1234565. The integer product stays
    // below 2^52 even at t = 13, so converting it to double is exact.
    tie = std::ldexp(static_cast<double>((2 * n + 1) * five), t - 1);
  }
  return with_sign(step_from(tie, steps), r << 1);
}

const family families[] = {
    {"random bit patterns", 0.30, random_bits},
    {"random values near 1", 0.15, near_one},
    {"around every 10^k", 0.10, near_powers_of_ten},
    {"around every 999999.5*10^k", 0.10, near_rounding_boundaries},
    {"integers", 0.10, integers},
    {"halves", 0.10, halves},
    {"exact decimal ties and neighbours", 0.15, decimal_ties},
};
constexpr int family_count = sizeof families / sizeof families[0];

std::mutex report_lock;
std::atomic<int> reported{0};

void report(const char* name, double value, const std::string& got,
            const std::string& want, const char* whose) {
  // Only the first 20 mismatches are printed, whatever the thread; later ones still enter the
  // tallies. The counter is atomic because it is read before the lock is taken.
  if (reported.fetch_add(1) >= 20) return;
  std::lock_guard<std::mutex> hold(report_lock);
  std::printf("MISMATCH %s: %a: format_number \"%s\", %s \"%s\"\n", name, value,
              got.c_str(), whose, want.c_str());
}

// Each thread fills its own, so counting needs no lock; main adds them up after the join.
struct tally {
  std::uint64_t values[family_count] = {};
  std::uint64_t failures[family_count] = {};
};

// Takes every index that leaves the remainder thread when divided by threads. Together the threads
// cover 0 to count - 1 exactly once, so the values tested do not depend on the number of threads.
void run_share(int thread, int threads, std::uint64_t total, tally* out) {
  for (int f = 0; f < family_count; ++f) {
    const std::uint64_t count = static_cast<std::uint64_t>(
        families[f].share * static_cast<double>(total));
    for (std::uint64_t i = static_cast<std::uint64_t>(thread); i < count;
         i += static_cast<std::uint64_t>(threads)) {
      const double value = families[f].make(i);
      char text[max_number_length + 8];
      // Copies the text out, because the buffer is used again for format_number_with_to_chars
      // below.
      const std::string got(text, format_number(value, text));
      const std::string want = reference(value);
      bool failed = false;
      if (got != want) {
        report(families[f].name, value, got, want, "to_chars");
        failed = true;
      } else if (std::string(text, format_number_with_to_chars(value, text)) !=
                 want) {
        report(families[f].name, value, got, want,
               "format_number_with_to_chars");
        failed = true;
      } else if (i % 16 == 0) {
        const std::string c_text = c_library(value);
        if (c_text != got) {
          report(families[f].name, value, got, c_text, "%.6g");
          failed = true;
        }
      }
      ++out->values[f];
      if (failed) ++out->failures[f];
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t total =
      argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000000;
  int threads = argc > 2
                    ? std::atoi(argv[2])
                    : static_cast<int>(std::thread::hardware_concurrency());
  // hardware_concurrency may return 0 when the number is not known.
  if (threads < 1) threads = 1;
  for (int k = -323; k <= 308; ++k) {
    powers_of_ten.push_back(
        std::strtod(("1e" + std::to_string(k)).c_str(), nullptr));
  }
  for (int k = -329; k <= 302; ++k) {
    // 9999995 * 10^(k-1) is 999999.5 * 10^k written without a fraction; strtod rounds it to a
    // double, so the exact boundary may lie between two neighbours.
    rounding_boundaries.push_back(
        std::strtod(("9999995e" + std::to_string(k - 1)).c_str(), nullptr));
  }

  // Sized before any thread starts and not resized afterwards, so the pointers handed out stay
  // valid.
  std::vector<tally> tallies(static_cast<std::size_t>(threads));
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back(run_share, t, threads, total,
                         &tallies[static_cast<std::size_t>(t)]);
  }
  for (std::thread& worker : workers) worker.join();

  std::uint64_t values = 0;
  std::uint64_t failures = 0;
  for (int f = 0; f < family_count; ++f) {
    std::uint64_t family_values = 0;
    std::uint64_t family_failures = 0;
    for (const tally& t : tallies) {
      family_values += t.values[f];
      family_failures += t.failures[f];
    }
    std::printf("%-36s %12llu values, %llu mismatches\n", families[f].name,
                static_cast<unsigned long long>(family_values),
                static_cast<unsigned long long>(family_failures));
    values += family_values;
    failures += family_failures;
  }
  std::printf("format differential: %llu passed, %llu failed\n",
              static_cast<unsigned long long>(values - failures),
              static_cast<unsigned long long>(failures));
  return failures == 0 ? 0 : 1;
}
