// The least work that gives tabfunc's bytes for the benchmark's tables: one
// read per file, std::from_chars, the same extended arithmetic, std::to_chars
// with the exponent widened to three digits, one write per result. Each
// workload's time is shown as a ratio to this program's.
// Usage: bench_floor A|B|C|F FIRST SECOND OUT...
//   A: OUT = sum; B: sum product; C: sum product interpolated; F: product line

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace {

using extended = long double;

// The two vectors run in parallel: point i is (x[i], y[i]), so both must keep the same length.
struct table {
  std::vector<double> x;
  std::vector<double> y;
};

// Being noreturn, it lets callers go on after a failed check without an else branch. The exit
// status is 1, while wrong usage in main returns 2.
[[noreturn]] void fail(const char* what, const char* name) {
  std::fprintf(stderr, "bench_floor: %s: %s\n", name, what);
  std::exit(1);
}

// Uninitialised, so that no page is touched twice.
struct text_buffer {
  // Holds size + 1 bytes, the last one a terminating zero that size does not count.
  std::unique_ptr<char[]> data;
  std::size_t size = 0;
};

// Takes the size from fstat, so it suits regular files whose length is known up front. An empty
// file yields just the terminator and is rejected later by load, which finds no count in it.
text_buffer read_file(const char* name) {
  const int fd = open(name, O_RDONLY);
  if (fd < 0) fail(std::strerror(errno), name);
  struct stat status;
  if (fstat(fd, &status) != 0) fail(std::strerror(errno), name);
  text_buffer text;
  text.size = static_cast<std::size_t>(status.st_size);
  text.data.reset(new char[text.size + 1]);
  std::size_t done = 0;
  // read may return fewer bytes than asked for, so the loop goes on from where the last call
  // ended. A return of 0 before the full size counts as a failure too, otherwise the loop would
  // never finish.
  while (done < text.size) {
    const ssize_t got = read(fd, text.data.get() + done, text.size - done);
    if (got <= 0) fail("short read", name);
    done += static_cast<std::size_t>(got);
  }
  // The zero stops skip_space, which has no end pointer of its own, when white space runs up to
  // the end of the file.
  text.data[done] = '\0';
  close(fd);
  return text;
}

const char* skip_space(const char* p) {
  while (*p == ' ' || *p == '\n' || *p == '\t' || *p == '\r') ++p;
  return p;
}

// Reads a point count followed by that many x y pairs, separated by white space; text after the
// last pair is ignored. A count below 1 is refused, so the other functions can rely on x[0]
// existing.
table load(const char* name) {
  const text_buffer text = read_file(name);
  const char* p = text.data.get();
  const char* const end = p + text.size;
  int count = 0;
  // std::from_chars does not skip leading white space, so each number needs this step first.
  p = skip_space(p);
  auto parsed = std::from_chars(p, end, count);
  if (parsed.ec != std::errc() || count < 1) fail("bad count", name);
  p = parsed.ptr;
  table t;
  t.x.resize(static_cast<std::size_t>(count));
  t.y.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    for (double* value : {&t.x[static_cast<std::size_t>(i)],
                          &t.y[static_cast<std::size_t>(i)]}) {
      p = skip_space(p);
      parsed = std::from_chars(p, end, *value);
      if (parsed.ec != std::errc()) fail("bad number", name);
      p = parsed.ptr;
    }
  }
  return t;
}

// Writes the number at out without a terminator and returns the position after it, so that
// write_result can chain calls through one buffer.
char* format(double value, char* out) {
  // Handled apart because std::to_chars may put a minus sign before a NaN.
  if (std::isnan(value)) {
    std::memcpy(out, "nan", 3);
    return out + 3;
  }
  char text[32];
  const char* end = std::to_chars(text, text + sizeof text, value,
                                  std::chars_format::general, 6)
                        .ptr;
  const std::size_t length = static_cast<std::size_t>(end - text);
  const char* e = static_cast<const char*>(std::memchr(text, 'e', length));
  if (e == nullptr) {
    std::memcpy(out, text, length);
    return out + length;
  }
  // head covers everything through the exponent's sign, and the digits after it are padded to
  // three. For 1.5e-05 the length is 7 and head is 5, which leaves two digits, so one zero goes
  // in: 1.5e-005. A three-digit exponent gets none.
  const std::size_t head = static_cast<std::size_t>(e - text) + 2;
  std::memcpy(out, text, head);
  out += head;
  for (std::size_t i = length - head; i < 3; ++i) *out++ = '0';
  std::memcpy(out, text + head, length - head);
  return out + (length - head);
}

void write_result(const char* name, const table& t) {
  // Two numbers of at most 16 characters, a space and a line end.
  std::unique_ptr<char[]> text(new char[t.x.size() * 34 + 1]);
  char* next = text.get();
  for (std::size_t i = 0; i < t.x.size(); ++i) {
    next = format(t.x[i], next);
    *next++ = ' ';
    next = format(t.y[i], next);
    *next++ = '\n';
  }
  const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) fail(std::strerror(errno), name);
  const std::size_t size = static_cast<std::size_t>(next - text.get());
  std::size_t done = 0;
  // A partial write is resumed at the first byte not yet written.
  while (done < size) {
    const ssize_t wrote = write(fd, text.get() + done, size - done);
    if (wrote <= 0) fail(std::strerror(errno), name);
    done += static_cast<std::size_t>(wrote);
  }
  // Some file systems report a failed write only at close, so its result counts as well.
  if (close(fd) != 0) fail(std::strerror(errno), name);
}

// The common range of the benchmark's tables: the second starts later, on
// the grid of the first, and both have step 1.
template <typename combine>
table pair_up(const table& first, const table& second, combine op) {
  // With step 1 the distance between the first abscissae is also an index distance. If first
  // covers 0 to 9 and second starts at 3, offset is 3 and count is 7, for the range 3 to 9. The
  // second table must not start before the first and must hold at least count points.
  const std::size_t offset = static_cast<std::size_t>(second.x[0] - first.x[0]);
  const std::size_t count = first.x.size() - offset;
  table result;
  result.x.resize(count);
  result.y.resize(count);
  for (std::size_t j = 0; j < count; ++j) {
    result.x[j] = second.x[j];
    result.y[j] = static_cast<double>(
        op(extended(first.y[offset + j]), extended(second.y[j])));
  }
  return result;
}

// Step 0.5 on a step-1 source: every other point is a source point, the
// rest lie on the line through its neighbours.
table interpolate(const table& source) {
  const std::size_t count = 2 * (source.x.size() - 1) + 1;
  table result;
  result.x.resize(count);
  result.y.resize(count);
  for (std::size_t j = 0; j < count; ++j) {
    const double x = static_cast<double>(extended(source.x[0]) +
                                         extended(j) * extended(0.5));
    result.x[j] = x;
    // For odd j this is the right-hand neighbour; for even j it is the source point itself. With
    // abscissae 0, 1, 2 there are 5 results: j = 3 gives x = 1.5 and i = 2, between source points
    // 1 and 2, while j = 4 gives i = 2 exactly.
    const std::size_t i = (j + 1) / 2;
    if (j % 2 == 0) {
      result.y[j] = source.y[i];
      continue;
    }
    // The slope is rounded to double before it is used; keeping it extended could change the last
    // bits of the result.
    const double slope = static_cast<double>(
        (extended(source.y[i]) - extended(source.y[i - 1])) /
        (extended(source.x[i]) - extended(source.x[i - 1])));
    result.y[j] = static_cast<double>(
        (extended(x) - extended(source.x[i - 1])) * extended(slope) +
        extended(source.y[i - 1]));
  }
  return result;
}

// Least-squares line through the points, evaluated at the same abscissae. For (0,1), (1,3), (2,5)
// the sums are sxy = 13, sxsy = 27, sxx = 5, sx = 3 and sy = 9, so the slope is (39 - 27) / (15 -
// 9) = 2 and the intercept (9 - 6) / 3 = 1.
table fit(const table& source) {
  double sxy = 0, sxsy = 0, sxx = 0, sx = 0, sy = 0;
  const std::size_t n = source.x.size();
  for (std::size_t p = 0; p < n; ++p) {
    const extended xp = source.x[p];
    sxy = static_cast<double>(extended(sxy) + xp * extended(source.y[p]));
    // Mathematically this is sx * sy, but each of the n*n updates rounds to double, so the product
    // of the two sums, or another order of the terms, could end in different bits.
    for (std::size_t l = 0; l < n; ++l) {
      sxsy = static_cast<double>(extended(sxsy) + xp * extended(source.y[l]));
    }
    sxx = static_cast<double>(extended(sxx) + xp * xp);
    sx = static_cast<double>(extended(sx) + xp);
    sy = static_cast<double>(extended(sy) + extended(source.y[p]));
  }
  const extended count = static_cast<extended>(n);
  const double slope = static_cast<double>(
      (count * extended(sxy) - extended(sxsy)) /
      (count * extended(sxx) - extended(sx) * extended(sx)));
  const double intercept = static_cast<double>(
      (extended(sy) - extended(sx) * extended(slope)) / count);
  table result;
  result.x = source.x;
  result.y.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    result.y[k] = static_cast<double>(extended(result.x[k]) * extended(slope) +
                                      extended(intercept));
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s A|B|C|F FIRST SECOND OUT...\n", argv[0]);
    return 2;
  }
  const std::string workload = argv[1];
  const int outputs = workload == "A"   ? 1
                      : workload == "B" ? 2
                      : workload == "C" ? 3
                      : workload == "F" ? 2
                                        : 0;
  // The output names start at argv[4], so each workload fixes argc exactly: 5 for A, 6 for B and
  // F, 7 for C.
  if (outputs == 0 || argc != 4 + outputs) {
    std::fprintf(stderr, "bench_floor: wrong workload or output count\n");
    return 2;
  }
  const table first = load(argv[2]);
  const table second = load(argv[3]);
  const auto add = [](extended l, extended r) { return l + r; };
  const auto multiply = [](extended l, extended r) { return l * r; };
  // F skips the sum altogether, and the line is fitted to the product after its values were
  // rounded to double.
  if (workload == "F") {
    const table product = pair_up(first, second, multiply);
    write_result(argv[4], product);
    write_result(argv[5], fit(product));
    return 0;
  }
  // A, B and C share their leading steps and each stops after its last output. C interpolates this
  // sum, not the product.
  const table sum = pair_up(first, second, add);
  write_result(argv[4], sum);
  if (workload == "A") return 0;
  write_result(argv[5], pair_up(first, second, multiply));
  if (workload == "B") return 0;
  write_result(argv[6], interpolate(sum));
  return 0;
}
