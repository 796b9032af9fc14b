#ifndef TABFUNC_OPERATIONS_CROSS_SUM_LANES_H_
#define TABFUNC_OPERATIONS_CROSS_SUM_LANES_H_

#include <cstddef>
#include <cstdint>

/// The block model's free steps several at a time, where the processor
/// has the lanes: AVX2 with FMA on x86-64 (asked at run time, as the
/// program is built for the baseline), NEON on ARM64.
///
/// A free step adds to m the product x * y[l] in units of 2^(e-52) (the
/// product in units of the extended ulp, `scaled_x` * y[l], rounded to 64
/// bits and to an integer, then to a multiple of 2048), where the caller
/// has made sure that no step leaves the binade, every |product| is below
/// 2^61 units and the steps' sizes add up to less than 2^50. The lanes
/// take the product in double and decide each step where it lies far
/// enough from a rounding boundary that both roundings agree; they stop before
/// the first step they cannot decide (a tie among them) and before a tail
/// shorter than their group (16 steps in AVX2, 4 in NEON), which the exact
/// scalar step takes. Returns the index of the first step not taken.
/// How far from a rounding boundary b (an integer plus 1/2) a free step's
/// double product t = x * y / 2^(e-52) must lie, |t - b| >= this, for |t|
/// below 2^50: the exact value before the last rounding then lies on the
/// same side of b (the argument is beside the lanes, in lanes.cpp).
constexpr double lane_free_margin = 0x1.8p-11;
std::size_t lane_free_steps(double scaled_x, const double* y, std::size_t i,
                            std::size_t steps, std::int64_t* m);

/// The same, deciding a step where |t - round(t)| <= within (0.5 less a
/// margin the caller proves for its products), eight lanes at a time where
/// the processor has AVX-512; the stops as lane_free_steps', with a group
/// of 32 steps in AVX-512.
std::size_t lane_free_steps_within(double scaled_x, const double* y,
                                   std::size_t i, std::size_t steps,
                                   double within, std::int64_t* m);

/// The serial chain's steps, each sum = double(extended(sum) + x * y[l])
/// rounded through 64 bits, several at a time where the processor has the
/// lanes: the sums are guessed in one rounding each (a fused multiply-add)
/// and then vouched for in lanes, each from the exact errors of its
/// product and its sum. sums[0] is the start; steps 0 .. count - 1 (count
/// at most lane_chain_most) write the sum after step k to sums[k + 1] until
/// the first step that cannot be vouched for (a sum too close to a
/// rounding boundary, a factor out of the moderate range, a product at a
/// power of two, a zero, subnormal or non-finite sum), which the caller
/// takes exactly. Returns the number of steps taken.
constexpr std::size_t lane_chain_most = 256;
std::size_t lane_chain_steps(double x, const double* y, std::size_t count,
                             double* sums);

/// The rule the lanes vouch by, one step at a time, with ep = x * y -
/// double(x * y) exactly: whether t is the chain's sum after adding x * y
/// to s. The twin of the lanes, for machines without them and for tests.
/// A sum exactly halfway between two doubles (a tie, from an exact
/// product) may be vouched for.
bool chain_step_vouched(double x, double y, double s, double t, double ep);

/// What a walk of the chain's steps noted over the steps it took: for the
/// anchor's D (in units of 2^(top-52)), the least of the rooms, in those
/// units and floored, that each sum left toward either edge of its
/// binade (a unit kept free below, two above, as the integer model
/// keeps); and how many steps since the last that changed binade or sign.
struct lane_walk {
  double low_room;
  double high_room;
  std::size_t quiet;
};

/// lane_chain_steps, taking also the walk's notes in lanes: stops before
/// the first step it cannot vouch for or whose sum is not normal, lies
/// above binade `top` (-900 <= top <= 900) or leaves less than no room,
/// and with stop_at_tie before a sum in binade top that was a tie.
/// AVX2 only; where lane_walk_available() is false it takes no step.
std::size_t lane_walk_steps(double x, const double* y, std::size_t count,
                            double* sums, int top, bool stop_at_tie,
                            lane_walk* walk);
bool lane_walk_available();

/// Whether this processor runs lane_free_steps and lane_chain_steps; where it
/// does not, the function takes no step.
bool lanes_available();

#endif  // TABFUNC_OPERATIONS_CROSS_SUM_LANES_H_
