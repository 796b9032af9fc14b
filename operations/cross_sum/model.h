#ifndef TABFUNC_OPERATIONS_CROSS_SUM_MODEL_H_
#define TABFUNC_OPERATIONS_CROSS_SUM_MODEL_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "operations/cross_sum/cross_sum.h"
#include "operations/cross_sum/products.h"
#include "threads/parallel_policy.h"

// The block model: a block of one row's steps summarised from a guessed
// start, so that blocks run on all threads at once and the join, in the
// chain's order, applies each summary to the true start where the model
// vouches for it and runs the chain for the rest.
namespace cross_sum_detail {

// A block's steps are cut into segments, each run in the model from a
// guessed start (the anchor, in binade E), between which the join takes
// steps on the chain. The true start differs from the anchor by D units of
// 2^(E-52). While the sum stays in binades up to E, D * 2^(E-52) is a
// multiple of every unit the steps round to, so each step rounds the same
// way for every D and the end moves by D scaled to its binade; only two
// things depend on D: whether each step stays in the binade the guess took
// (a bound on D per binade stretch), and, in binade E itself, a tie, where
// an odd D rounds the other way. After that first tie D is even (D'), one
// up or down, and later ties in E no longer depend on it. A step that
// rises above E ends the segment: the join takes it on the chain and the
// next segment starts after it.
struct segment {
  std::uint32_t first;  // steps [first, end) of the block
  std::uint32_t end;
  std::int64_t anchor;     // signed m of the guessed start, binade exponent
  std::int64_t finish;     // and of the guessed end
  std::int32_t low, high;  // bounds of D, up to the first tie in E
  std::int32_t low_after, high_after;  // of D' after it
  std::int16_t exponent;
  std::int16_t finish_exponent;
  bool tie;
  bool odd_goes_up;  // at the first tie in E, an odd D takes one more
};

// A sum that keeps crossing into the binade above its anchor ends a
// segment at each crossing: a few are kept in the summary itself, the rest
// (up to the most) beside it, where the room stays from window to window.
constexpr int inline_segments = parallel_policy::fit_inline_segments;
constexpr int most_segments = parallel_policy::fit_most_segments;

struct block_run {
  int count;
  std::uint32_t changes;  // steps that left their binade, or the model
  std::uint32_t walked;   // steps taken on the walk
  // Or, where the guesses are known to hit: the chain run from the guess,
  // which holds wherever the true start is the guess itself.
  bool from_guess;
  double start, end;
  segment segments[inline_segments];
  std::vector<segment> more;

  const segment& at(int j) const {
    return j < inline_segments
               ? segments[j]
               : more[static_cast<std::size_t>(j - inline_segments)];
  }
  segment& add() {
    if (count < inline_segments) return segments[count++];
    ++count;
    return more.emplace_back();
  }
  // Nothing modelled or run yet: every step of the block on the chain.
  void clear() {
    count = 0;
    more.clear();
    changes = 0;
    walked = 0;
    from_guess = false;
  }
};

// The model of one block: the products x * y[l], l < steps, from `guess`,
// the running sum guessed for the block's start, with |y[l]| <= y_bound;
// the products rounded by the x87 unit, or in integer arithmetic from the
// factors of the y (integer_block); segments of fewer than `shortest`
// steps are left to the join's chain (in a short block, none).
void model_x87_block(double x, const double* y, std::size_t steps,
                     double y_bound, double guess, bool lanes,
                     std::uint32_t shortest, block_run* run);
void model_integer_block(double x, const factor* factors, const double* y,
                         std::size_t steps, double y_bound, double guess,
                         bool lanes, std::uint32_t shortest, block_run* run);

// The join of one block: its segments where the model vouches for them,
// the chain for every other step; or, run from its guess, the chain's end
// where the true start is the guess.
double join_block(double sum, const block_run& run, double x, const double* y,
                  std::size_t steps, bool lanes, cross_sum_counts* tally);

}  // namespace cross_sum_detail

#endif  // TABFUNC_OPERATIONS_CROSS_SUM_MODEL_H_
