// Writes the two benchmark table files: N points each, abscissae 0, 1, 2, ...
// in the first and 3, 4, 5, ... in the second, values of varied magnitude
// with 17 significant digits, so that every digit of a double is read.
// Usage: bench_generate N FIRST SECOND

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

bool write_table_file(const char* name, long long count, long long first_x,
                      std::mt19937_64* random) {
  std::FILE* file = std::fopen(name, "wb");
  if (file == nullptr) {
    std::perror(name);
    return false;
  }
  std::vector<char> buffer(std::size_t{1} << 20);
  char* next = buffer.data();
  char* const limit = buffer.data() + buffer.size() - 64;
  next = std::to_chars(next, limit, count).ptr;
  *next++ = '\n';
  // Mantissas in [1, 10) and decimal exponents from -12 to 12: the written
  // results then use both fixed and exponent notation, and the products
  // stay far from overflow.
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> exponent(-12, 12);
  static const double powers[] = {1e-12, 1e-11, 1e-10, 1e-9, 1e-8, 1e-7, 1e-6,
                                  1e-5,  1e-4,  1e-3,  1e-2, 1e-1, 1e0,  1e1,
                                  1e2,   1e3,   1e4,   1e5,  1e6,  1e7,  1e8,
                                  1e9,   1e10,  1e11,  1e12};
  bool ok = true;
  for (long long i = 0; i < count && ok; ++i) {
    double value = mantissa(*random) * powers[exponent(*random) + 12];
    if ((*random)() & 1) value = -value;
    next = std::to_chars(next, limit, first_x + i).ptr;
    *next++ = ' ';
    next =
        std::to_chars(next, limit, value, std::chars_format::general, 17).ptr;
    *next++ = '\n';
    if (next > limit - 64) {
      const std::size_t size = static_cast<std::size_t>(next - buffer.data());
      ok = std::fwrite(buffer.data(), 1, size, file) == size;
      next = buffer.data();
    }
  }
  const std::size_t size = static_cast<std::size_t>(next - buffer.data());
  ok = ok && std::fwrite(buffer.data(), 1, size, file) == size;
  ok = (std::fclose(file) == 0) && ok;
  if (!ok) std::perror(name);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s N FIRST SECOND\n", argv[0]);
    return 2;
  }
  const long long count = std::atoll(argv[1]);
  if (count < 1) {
    std::fprintf(stderr, "%s: N must be at least 1\n", argv[0]);
    return 2;
  }
  std::mt19937_64 random(static_cast<std::uint64_t>(count) * 7919 + 17);
  if (!write_table_file(argv[2], count, 0, &random)) return 1;
  if (!write_table_file(argv[3], count, 3, &random)) return 1;
  return 0;
}
