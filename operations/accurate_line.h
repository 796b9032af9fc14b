#ifndef TABFUNC_OPERATIONS_ACCURATE_LINE_H_
#define TABFUNC_OPERATIONS_ACCURATE_LINE_H_

#include <vector>

#include "table/func.h"

/// The least-squares straight line through a table's points, as the line
/// through the means with the slope of the centred sums:
/// y(t) = y_mean + slope * (t - x_mean).
struct least_squares_line {
  extended x_mean = 0;
  extended y_mean = 0;
  extended slope = 0;
};

/// Fits the line with two compensated passes in extended, so that its error
/// stays far below the sixth digit however large the abscissae are against
/// their spread. False, leaving *line alone, when the line is undetermined:
/// no point, one point, or all abscissae equal.
bool fit_least_squares_line(const point_sequence& points,
                            least_squares_line* line);

/// The line's value at `x`, rounded to double.
double line_value(const least_squares_line& line, double x);

/// One unit in the sixth significant digit of `magnitude` (a finite value
/// of at least 0): 1 for 123456.7, 10 for 1000000; 0 for 0.
extended sixth_digit_unit(double magnitude);

/// Compares the values of `grid` with the least-squares line through
/// `source` at the grid's abscissae. Where one differs by more than one unit
/// in the sixth significant digit of the line's largest magnitude on the
/// grid, writes the line's values over all of them and returns true, with
/// the line in *written (null allowed). Returns false with `grid` untouched
/// when the values are close enough, and when the line is undetermined or
/// not finite on the grid.
bool write_accurate_line_if_off(const point_sequence& source,
                                point_sequence* grid,
                                least_squares_line* written = nullptr);

#endif  // TABFUNC_OPERATIONS_ACCURATE_LINE_H_
