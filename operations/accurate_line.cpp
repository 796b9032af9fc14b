#include "operations/accurate_line.h"

#include <cmath>
#include <cstddef>
#include <type_traits>
#include <vector>

#include "table/func.h"

namespace {

extended magnitude_of(extended value) { return value < 0 ? -value : value; }

// Neumaier's compensated sum: the rounding error of every addition is
// recovered exactly and carried beside the sum, so the result is as if the
// sum had twice the significand. Needs every operation rounded on its own,
// which -ffp-contract=off guarantees.
class compensated_sum {
 public:
  void add(extended term) {
    const extended next = sum_ + term;
    if (magnitude_of(sum_) >= magnitude_of(term)) {
      error_ += (sum_ - next) + term;
    } else {
      error_ += (term - next) + sum_;
    }
    sum_ = next;
  }
  extended value() const { return sum_ + error_; }

 private:
  extended sum_ = 0;
  extended error_ = 0;
};

}  // namespace

bool fit_least_squares_line(const point_sequence& points,
                            least_squares_line* line) {
  if (points.size() < 2) return false;
  bool spread = false;
  compensated_sum x_sum;
  compensated_sum y_sum;
  for (const point& p : points) {
    // Exact comparison: only abscissae all equal leave the slope undefined.
    if (p.x != points.front().x) spread = true;
    x_sum.add(extended(p.x));
    y_sum.add(extended(p.y));
  }
  if (!spread) return false;
  const extended n = extended(points.size());
  const extended x_mean = x_sum.value() / n;
  const extended y_mean = y_sum.value() / n;

  compensated_sum xx_sum;
  compensated_sum xy_sum;
  for (const point& p : points) {
    const extended dx = extended(p.x) - x_mean;
    xx_sum.add(dx * dx);
    xy_sum.add(dx * (extended(p.y) - y_mean));
  }
  const extended sxx = xx_sum.value();
  // Rounding alone could leave a spread of abscissae too narrow to measure.
  if (!(sxx > 0)) return false;
  line->x_mean = x_mean;
  line->y_mean = y_mean;
  line->slope = xy_sum.value() / sxx;
  return true;
}

double line_value(const least_squares_line& line, double x) {
  return static_cast<double>(line.y_mean +
                             line.slope * (extended(x) - line.x_mean));
}

// 10^n: std::pow where extended is long double; by squaring for the
// software type, which has no pow.
template <typename real>
real power_of_ten(int n) {
  if constexpr (std::is_same_v<real, long double>) {
    return std::pow(real(10), n);
  } else {
    real power = 1;
    real base = 10;
    for (unsigned k = n < 0 ? 0U - static_cast<unsigned>(n)
                            : static_cast<unsigned>(n);
         k != 0; k >>= 1) {
      if ((k & 1U) != 0) power = power * base;
      base = base * base;
    }
    return n < 0 ? real(1) / power : power;
  }
}

extended sixth_digit_unit(double magnitude) {
  if (!(magnitude > 0)) return 0;
  // log10 may land one off next to a power of ten; the powers set it right.
  int exponent = static_cast<int>(std::floor(std::log10(magnitude)));
  if (extended(magnitude) < power_of_ten<extended>(exponent)) --exponent;
  if (extended(magnitude) >= power_of_ten<extended>(exponent + 1)) ++exponent;
  return power_of_ten<extended>(exponent - 5);
}

bool write_accurate_line_if_off(const point_sequence& source,
                                point_sequence* grid,
                                least_squares_line* written) {
  least_squares_line line;
  if (!fit_least_squares_line(source, &line)) return false;
  double largest = 0;
  for (const point& p : *grid) {
    const double value = line_value(line, p.x);
    // Values beyond the double range leave nothing to compare against.
    if (!std::isfinite(value)) return false;
    largest = std::fmax(largest, std::fabs(value));
  }
  const extended unit = sixth_digit_unit(largest);
  bool off = false;
  for (const point& p : *grid) {
    const extended difference =
        magnitude_of(extended(p.y) - extended(line_value(line, p.x)));
    // Written so that a nan value counts as off.
    if (!(difference <= unit)) {
      off = true;
      break;
    }
  }
  if (!off) return false;
  for (point& p : *grid) p.y = line_value(line, p.x);
  if (written != nullptr) *written = line;
  return true;
}
