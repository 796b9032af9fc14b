#ifndef TABFUNC_TABLE_FUNC_H_
#define TABFUNC_TABLE_FUNC_H_

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

// `extended`: every formula is evaluated in it, with a 64-bit significand.
#include "numeric/extended.h"
#include "table/point_storage.h"
// `work_monitor`: how long work is asked whether to go on.
#include "threads/work_monitor.h"

class thread_pool;

/// Sets *why to `text` where the caller asked for a reason (why not null):
/// how every function with a `why` parameter gives it.
inline void set_why(std::string* why, std::string text) {
  if (why != nullptr) *why = std::move(text);
}

/// One table entry: the abscissa, then the value.
struct point {
  double x;
  double y;
};

/// The storage of a table's points: resizing leaves new points unset.
using point_sequence = std::vector<point, point_allocator<point>>;

/// The straight line y = slope * x + intercept that Approxy wrote.
struct line_equation {
  double slope = 0;
  double intercept = 0;
};

/// A real function of one variable known at the points of a uniform grid.
/// A table with count 0 and no points means "no table".
class func {
 public:
  double a = 0;
  double b = 0;
  double h = 0;
  int count = 0;
  point_sequence points;

  /// No table: count 0, no points.
  func();

  /// The grid a, a+h, ... with count = trunc((b-a)/h) + 1, both in extended
  /// precision; values are 0. A zero step, a non-finite quotient or a count
  /// outside 1..2147483647 gives no table (count 0), with a, b and h kept.
  func(double a, double b, double h);
  /// The same, the abscissae placed on the threads of `pool`, asking
  /// `monitor` (null allowed) between pieces; a stopped grid is no table.
  func(double a, double b, double h, const thread_pool& pool,
       work_monitor* monitor = nullptr);

  /// Reads a file name from standard input and loads that table file; see
  /// the overload below. A failed load leaves the table as it was.
  void input();
  /// Loads the table file `name`. On failure sets *why (null allowed) to a
  /// short phrase, returns false and leaves the table as it was; on success
  /// *why is a warning about the table, or empty.
  bool input(const std::string& name, std::string* why);
  /// The same, asking `monitor` (null allowed) between reads; a stopped
  /// load leaves the table as it was.
  bool input(const std::string& name, std::string* why, work_monitor* monitor);

  /// Reads a file name from standard input and writes the table to it.
  void output();
  /// Writes one "x y" line per point to `name`: to a temporary beside it
  /// that replaces it once the whole table is written, or in place where
  /// that cannot be done, over the old bytes once a copy of them is kept
  /// (see result_file). On failure sets *why (null allowed) and returns
  /// false; the file is then as it was, unless even its old bytes could not
  /// be put back, which *why says.
  bool output(const std::string& name, std::string* why) const;
  /// The same, asking `monitor` (null allowed) between writes; a stopped
  /// write fails with "interrupted" and leaves the file as a failure does.
  bool output(const std::string& name, std::string* why,
              work_monitor* monitor) const;

  /// Pointwise sum and product over the common range; no table when the
  /// operands have no common grid point.
  func operator+(func& other);
  func operator*(func& other);

  /// The table resampled with `step` by piecewise-linear interpolation; no
  /// table when the source has no points or the grid is empty.
  func Inter(double step);
  func Inter(double step, std::string* why) const;
  /// The same, asking `monitor` (null allowed) between pieces of the grid
  /// and of the values; a stop gives no table and "interrupted".
  func Inter(double step, std::string* why, work_monitor* monitor) const;

  /// The least-squares straight line sampled on the table's own grid; no
  /// table when the source has no points. A zero denominator gives nan/inf.
  /// Where the textbook sums lose the line, the accurately fitted one is
  /// given, with *why set as a warning.
  func Approxy();
  func Approxy(std::string* why) const;
  /// The same, asking `monitor` (null allowed) once per source point.
  func Approxy(std::string* why, work_monitor* monitor) const;
  /// The same, and the line whose values were written in *line (null
  /// allowed): the textbook one, or the accurate one that replaced it.
  func Approxy(std::string* why, work_monitor* monitor,
               line_equation* line) const;
};

/// Why `grid`, made by func(a, b, h), has no point: "grid of N points is
/// too large" where its count passes 2147483647, "empty result grid"
/// otherwise.
std::string empty_grid_reason(const func& grid);

#endif  // TABFUNC_TABLE_FUNC_H_
