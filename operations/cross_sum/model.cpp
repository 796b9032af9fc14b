#include "operations/cross_sum/model.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "operations/cross_sum/chain.h"
#include "operations/cross_sum/lanes.h"
#include "threads/parallel_policy.h"

namespace cross_sum_detail {
namespace {

// The segment being modelled: its bounds on D, and the range of t in the
// current binade stretch, which becomes a bound when the stretch ends.
struct segment_builder {
  std::uint32_t first = 0;
  std::int64_t anchor = 0;
  int exponent = 0;
  std::int64_t low = 0, high = 0, low_after = 0, high_after = 0;
  bool tie = false;
  bool odd_goes_up = false;
  std::int64_t t_low = 0, t_high = 0;
  // Fewer steps are cheaper on the chain than a segment's join.
  std::uint32_t shortest = 0;

  void open(std::size_t step, std::int64_t m, int e) {
    first = static_cast<std::uint32_t>(step);
    anchor = m;
    exponent = e;
    low = low_after = std::numeric_limits<std::int32_t>::min() + 2;
    high = high_after = std::numeric_limits<std::int32_t>::max() - 2;
    tie = false;
    odd_goes_up = false;
    clear();
  }
  void clear() {
    t_low = std::numeric_limits<std::int64_t>::max();
    t_high = std::numeric_limits<std::int64_t>::min();
  }
  void note(std::int64_t t) {
    t_low = std::min(t_low, t);
    t_high = std::max(t_high, t);
  }
  // Ends the stretch in binade e (sign of m): every t + D * 2^(E-e) must
  // lie within the same bounds.
  void close_stretch(int e, std::int64_t m) {
    if (t_low > t_high) return;
    const bool positive = m > 0;
    const std::int64_t below = (positive ? positive_low : negative_low) - t_low;
    const std::int64_t above =
        (positive ? positive_high : negative_high) - t_high;
    const int shift = exponent - e;
    std::int64_t from = 0;
    std::int64_t to = 0;
    if (shift < 62) {
      // below <= 0 <= above; ceiling and floor of the quotients.
      from = -((-below) >> shift);
      to = above >> shift;
    }
    if (tie) {
      low_after = std::max(low_after, from);
      high_after = std::min(high_after, to);
    } else {
      low = std::max(low, from);
      high = std::min(high, to);
    }
    clear();
  }
  // The segment over steps [first, end), whose guessed end is m in e;
  // kept if it is not too short (in a short block, any length).
  void close(std::size_t end, std::int64_t m, int e, bool keep_short,
             block_run* run) {
    close_stretch(e, m);
    if ((end - first < shortest && !keep_short) ||
        run->count == most_segments) {
      return;
    }
    segment& s = run->add();
    s.first = first;
    s.end = static_cast<std::uint32_t>(end);
    s.anchor = anchor;
    s.finish = m;
    s.low = static_cast<std::int32_t>(low);
    s.high = static_cast<std::int32_t>(high);
    s.low_after = static_cast<std::int32_t>(low_after);
    s.high_after = static_cast<std::int32_t>(high_after);
    s.exponent = static_cast<std::int16_t>(exponent);
    s.finish_exponent = static_cast<std::int16_t>(e);
    s.tie = tie;
    s.odd_goes_up = odd_goes_up;
  }
};

// The products a chunk ahead of the steps that take them, as the last
// chunk's steps run: the unit's conversions then overlap with the steps
// instead of each step waiting on its own. `take` is given each q in order
// and says whether its step was taken; steps [i, steps) are offered up to
// the first refused or whose product cannot be had (`checked` products
// can fail; the others are sure to be in range). Returns the index of the
// first step not taken.
constexpr std::size_t product_chunk = parallel_policy::fit_product_chunk;

template <bool checked, class products>
bool product_of(const products& prod, std::size_t i, std::int64_t* q) {
  return checked ? prod.q(i, q) : prod.free_q(i, q);
}

template <bool checked, class products, class step_taker>
std::size_t run_ahead(const products& prod, std::size_t i, std::size_t steps,
                      const step_taker& take) {
  if (i >= steps) return i;
  std::int64_t chunks[2][product_chunk];
  int which = 0;
  // Small chunks first: a run that stops soon forms few products for
  // nothing.
  std::size_t size = 4;
  std::size_t count = std::min(size, steps - i);
  std::size_t have = 0;
  while (have < count &&
         product_of<checked>(prod, i + have, &chunks[0][have])) {
    ++have;
  }
  for (;;) {
    const std::size_t next = i + count;
    size = std::min(2 * size, product_chunk);
    // This chunk is whole if there is a next.
    const std::size_t next_count =
        have == count ? std::min(size, steps - next) : 0;
    const std::size_t both = std::min(next_count, have);
    std::size_t next_have = 0;
    const std::int64_t* const now = chunks[which];
    std::int64_t* const ahead = chunks[which ^ 1];
    if constexpr (!checked && products::x87) {
      // These products are always had.
      for (std::size_t j = 0; j < both; ++j) {
        product_of<checked>(prod, next + j, &ahead[j]);
        if (!take(now[j])) return i + j;
      }
      for (std::size_t j = both; j < have; ++j) {
        if (!take(now[j])) return i + j;
      }
      for (std::size_t j = both; j < next_count; ++j) {
        product_of<checked>(prod, next + j, &ahead[j]);
      }
      next_have = next_count;
    } else {
      for (std::size_t j = 0; j < both; ++j) {
        const bool got = product_of<checked>(prod, next + j, &ahead[j]);
        next_have += static_cast<std::size_t>(got && next_have == j);
        if (!take(now[j])) return i + j;
      }
      for (std::size_t j = both; j < have; ++j) {
        if (!take(now[j])) return i + j;
      }
      for (std::size_t j = both; j < next_count && next_have == j; ++j) {
        next_have += static_cast<std::size_t>(
            product_of<checked>(prod, next + j, &ahead[j]));
      }
    }
    i += have;
    if (next_count == 0) return i;
    count = next_count;
    have = next_have;
    which ^= 1;
  }
}

// The steps from i on while they stay in the binade of m (t within
// [low_t, high_t]); stops before a step that leaves it, whose product
// cannot be had, or, with stop_at_tie, that is a tie. Returns the index of
// the first step not taken, and where it stopped before one, whether that
// step's product could be had and what it is.
template <class products>
std::size_t run_steps(const products& prod, std::size_t i, std::size_t steps,
                      std::int64_t low_t, std::int64_t high_t, bool stop_at_tie,
                      std::int64_t* m_io, segment_builder* builder,
                      bool* have_q, std::int64_t* stop_q) {
  std::int64_t m = *m_io;
  std::int64_t t_low = builder->t_low;
  std::int64_t t_high = builder->t_high;
  for (; i < steps; ++i) {
    std::int64_t q = 0;
    *have_q = prod.q(i, &q);
    if (!*have_q) break;
    *stop_q = q;
    // >> of a negative value floors.
    const std::int64_t t = m + (q >> 11);
    if (t < low_t || t > high_t) break;
    const std::int64_t up = q + 1024;
    std::int64_t step = up >> 11;
    if ((up & 2047) == 0) {
      if (stop_at_tie) break;
      // A tie goes to the even m.
      if (((m + step) & 1) != 0) --step;
    }
    t_low = std::min(t_low, t);
    t_high = std::max(t_high, t);
    m += step;
  }
  *m_io = m;
  builder->t_low = t_low;
  builder->t_high = t_high;
  return i;
}

// The steps from i on, where the caller has made sure that none can leave
// the binade of m; stops as run_steps does.
template <class products>
std::size_t run_free_one_by_one(const products& prod, std::size_t i,
                                std::size_t steps, bool stop_at_tie,
                                std::int64_t* m_io) {
  std::int64_t m = *m_io;
  i = run_ahead<false>(prod, i, steps, [&](std::int64_t q) {
    const std::int64_t up = q + 1024;
    std::int64_t step = up >> 11;
    if ((up & 2047) == 0) {
      if (stop_at_tie) return false;
      if (((m + step) & 1) != 0) --step;
    }
    m += step;
    return true;
  });
  *m_io = m;
  return i;
}

// The same steps, in lanes where a lane_x (x scaled to the unit, exact as
// a double) is given: each step the lanes cannot decide, and the tail
// after their last group, one by one; where they decide only short runs,
// a stretch one by one before they try again.
template <class products>
std::size_t run_free(const products& prod, const double* y,
                     const double* lane_x, std::size_t i, std::size_t steps,
                     bool stop_at_tie, std::int64_t* m_io) {
  if (lane_x == nullptr) {
    return run_free_one_by_one(prod, i, steps, stop_at_tie, m_io);
  }
  while (i < steps) {
    const std::size_t from = i;
    i = lane_free_steps(*lane_x, y, i, steps, m_io);
    const std::size_t stretch = i - from < 64 ? 32 : 1;
    const std::size_t end =
        steps - i < 8 ? steps : std::min(steps, i + stretch);
    const std::size_t stopped =
        run_free_one_by_one(prod, i, end, stop_at_tie, m_io);
    if (stopped < end) return stopped;
    i = end;
  }
  return i;
}

// x * 2^k, where a double holds it exactly.
bool scaled_exactly(double x, int k, double* scaled) {
  *scaled = std::ldexp(x, k);
  return x == 0 || (std::isfinite(*scaled) &&
                    std::fabs(*scaled) >= std::numeric_limits<double>::min());
}

bool in_bounds(std::int64_t t, bool positive) {
  return positive ? t >= positive_low && t <= positive_high
                  : t >= negative_low && t <= negative_high;
}

#if defined(__SIZEOF_INT128__)
// Step i with a product too large for binade e's unit: the sum lands a
// binade or two up, in e on the other side of zero, or some way below it.
// The landing is read from q in the unit two binades up, then q is taken
// in the landing's unit, of any size, and m split or scaled to it.
template <class products>
bool wide_landing(products& prod, std::size_t i, std::int64_t* m_io, int* e_io,
                  int top, segment_builder* builder, bool* tie, bool* down) {
  const std::int64_t m = *m_io;
  const int e = *e_io;
  wide_integer q = 0;
  prod.set_binade(e + 2);
  if (!prod.wide_q(i, &q)) {
    prod.set_binade(e);
    return false;
  }
  const wide_integer estimate = (m >> 2) + (q >> 11);
  const wide_integer size = estimate < 0 ? -estimate : estimate;
  const auto high = static_cast<std::uint64_t>(size >> 64);
  const int length = high != 0 ? 64 + bit_length(high)
                               : bit_length(static_cast<std::uint64_t>(size));
  const int landing = e + 2 - (53 - length);
  const int d = landing - e;
  if (landing > top || d > 2 || d < -10 || landing < -1022 || length >= 60) {
    prod.set_binade(e);
    return false;
  }
  prod.set_binade(landing);
  if (!prod.wide_q(i, &q)) {
    prod.set_binade(e);
    return false;
  }
  std::int64_t base = 0;
  if (d >= 0) {
    base = m >> d;
    q += static_cast<wide_integer>((m - base * (std::int64_t{1} << d)) *
                                   (std::int64_t{1} << (11 - d)));
  } else {
    base = m * (std::int64_t{1} << -d);
  }
  const wide_integer t = base + (q >> 11);
  if (!(t >= negative_low && t <= positive_high) ||
      !in_bounds(static_cast<std::int64_t>(t), t > 0)) {
    prod.set_binade(e);
    return false;
  }
  // In the wide type to the end: base and the step may each be near 2^63
  // with opposite signs, though their sum, within a step of t, is small.
  const wide_integer up = q + 1024;
  wide_integer step = up >> 11;
  *tie = (up & 2047) == 0;
  *down = *tie && ((base + step) & 1) != 0;
  if (*down) --step;
  builder->note(static_cast<std::int64_t>(t));
  *m_io = static_cast<std::int64_t>(base + step);
  *e_io = landing;
  return true;
}
#endif

// Step i, which leaves binade e, taken in the integer model where it lands
// close by: a few binades down (m scaled up, q to the finer unit) or up to
// at most E (m split into the part the coarser unit keeps and the rest,
// which joins q). On success m, e and the stretch are those of the landing
// and *tie tells whether its rounding was a tie, *down which way it went.
template <class products>
bool change_binade(products& prod, std::size_t i, bool have_q, std::int64_t q,
                   std::int64_t* m_io, int* e_io, int top,
                   segment_builder* builder, bool* tie, bool* down) {
  const std::int64_t m = *m_io;
  const int e = *e_io;
  std::int64_t base = 0;
  std::int64_t q2 = 0;
  int landing = 0;
  // A product too large for this binade's unit: the sum lands a binade or
  // two up, or as far below on the other side of zero.
  const std::int64_t t = m + (have_q ? q >> 11 : 0);
  const std::uint64_t magnitude =
      t < 0 ? 0 - static_cast<std::uint64_t>(t) : static_cast<std::uint64_t>(t);
  const int length = have_q ? bit_length(magnitude) : 0;
  if (!have_q) {
#if defined(__SIZEOF_INT128__)
    if (!products::x87) {
      return wide_landing(prod, i, m_io, e_io, top, builder, tie, down);
    }
#endif
    return false;
  }
  if (magnitude < static_cast<std::uint64_t>(positive_low) + 1) {
    const int d = std::max(1, 53 - length);
    landing = e - d;
    if (d > 10 || landing < -1022) return false;
    prod.set_binade(landing);
    if (!prod.q(i, &q2)) {
      prod.set_binade(e);
      return false;
    }
    base = m * (std::int64_t{1} << d);
  } else {
    const int d = std::max(1, length - 53);
    landing = e + d;
    if (d > 11 || landing > top) return false;
    prod.set_binade(landing);
    if (!prod.q(i, &q2)) {
      prod.set_binade(e);
      return false;
    }
    base = m >> d;
    q2 += (m - base * (std::int64_t{1} << d)) * (std::int64_t{1} << (11 - d));
  }
  const std::int64_t t2 = base + (q2 >> 11);
  if (!in_bounds(t2, t2 > 0)) {
    prod.set_binade(e);
    return false;
  }
  const std::int64_t up = q2 + 1024;
  std::int64_t step = up >> 11;
  *tie = (up & 2047) == 0;
  *down = *tie && ((base + step) & 1) != 0;
  if (*down) --step;
  builder->note(t2);
  *m_io = base + step;
  *e_io = landing;
  return true;
}

// Where the sum changes binade every few steps, the integer model pays for
// each change more than the chain's own step costs: the guess then walks
// the chain itself (in lanes where they vouch for its sums), each sum
// split into m and e only to note t (m - 1 or m, whichever the rounding
// came from) for D's bounds, until the sum keeps its binade for
// `quiet_steps` steps. The walk stops before a step that rises above E,
// lands at a binade's edge or off the normal range, or is the first tie in
// E: the integer model takes that one.
constexpr std::size_t quiet_steps = parallel_policy::fit_walk_quiet_steps;
// Changes of binade this close start the walk.
constexpr std::size_t close_changes = parallel_policy::fit_walk_close_changes;

// Out of line: inlined, it crowds model_block's loop of free steps.
template <class products>
#if defined(__GNUC__)
__attribute__((noinline))
#endif
std::size_t
walk_steps(extended x, const double* y, std::size_t i, std::size_t steps,
           bool lanes, std::int64_t* m_io, int* e_io, segment_builder* builder,
           block_run* run) {
  std::int64_t m = *m_io;
  int e = *e_io;
  const int top = builder->exponent;
  // Each step bounds D by itself, without a branch on where the binade
  // changes: the same bounds as a stretch's lowest and highest t give.
  builder->close_stretch(e, m);
  const bool tie_matters = !builder->tie;
  std::int64_t low = tie_matters ? builder->low : builder->low_after;
  std::int64_t high = tie_matters ? builder->high : builder->high_after;
  std::size_t quiet = 0;
  const std::size_t first = i;
  // One step from `before` to `next`; false where the walk stops before it.
  const auto take = [&](double next, double before, double y_k) {
    std::int64_t m2 = 0;
    int e2 = 0;
    if (!split_normal(next, &m2, &e2) || e2 > top ||
        !in_bounds(m2 - 1, m2 > 0) || !in_bounds(m2, m2 > 0)) {
      return false;
    }
    // Only the first tie in E needs the extended sum itself.
    if (tie_matters && e2 == top &&
        (significand_bits(extended(before) + x * extended(y_k)) & 2047) ==
            1024) {
      return false;
    }
    // t is m2 - 1 or m2; every t + D * 2^(E-e2) within the binade's bounds.
    const bool positive = m2 > 0;
    const std::int64_t below =
        (positive ? positive_low : negative_low) - m2 + 1;
    const std::int64_t above = (positive ? positive_high : negative_high) - m2;
    const int shift = std::min(top - e2, 63);
    low = std::max(low, -((-below) >> shift));
    high = std::min(high, above >> shift);
    const bool changed = e2 != e || (m2 > 0) != (m > 0);
    quiet = changed ? 0 : quiet + 1;
    m = m2;
    e = e2;
    return true;
  };
  // The sums of a chunk of steps, from the lanes where they vouch for them
  // and from the chain for the step after; no further than the walk may go
  // without a change. The lanes guess no step far past the first that they
  // cannot vouch for, so a long chunk costs nothing where they stop early.
  double sums[lane_chain_most + 1];
  sums[0] = join_normal(m, e);
  const bool walk_lanes =
      lanes && lane_walk_available() && top >= -900 && top <= 900;
  while (i < steps && quiet < quiet_steps) {
    std::size_t chunk =
        std::min({steps - i, lane_chain_most, quiet_steps + 4 - quiet});
    if (chunk > 4) chunk -= chunk % 4;
    std::size_t vouched = 0;
    bool stopped = false;
    if (walk_lanes) {
      lane_walk walk{0x1p60, 0x1p60, quiet};
      vouched = lane_walk_steps(static_cast<double>(x), y + i, chunk, sums, top,
                                tie_matters, &walk);
      if (vouched > 0) {
        low = std::max(low, -static_cast<std::int64_t>(walk.low_room));
        high = std::min(high, static_cast<std::int64_t>(walk.high_room));
        quiet = walk.quiet;
        split_normal(sums[vouched], &m, &e);
      }
    } else {
      vouched =
          lanes ? lane_chain_steps(static_cast<double>(x), y + i, chunk, sums)
                : 0;
      for (std::size_t k = 0; k < vouched; ++k) {
        if (quiet >= quiet_steps || !take(sums[k + 1], sums[k], y[i + k])) {
          vouched = k;
          stopped = true;
          break;
        }
      }
    }
    i += vouched;
    sums[0] = sums[vouched];
    if (stopped) break;
    if (vouched < chunk) {
      const double next = chain_step(sums[0], x, y[i]);
      if (!take(next, sums[0], y[i])) break;
      sums[0] = next;
      ++i;
    }
  }
  (tie_matters ? builder->low : builder->low_after) = low;
  (tie_matters ? builder->high : builder->high_after) = high;
  run->walked += static_cast<std::uint32_t>(i - first);
  *m_io = m;
  *e_io = e;
  return i;
}

// The steps checked one by one before the room for free ones is weighed
// again.
constexpr std::size_t checked_stretch = parallel_policy::fit_checked_steps;

// The model of one block: the products x * y[l], l < steps, from `guess`,
// the running sum guessed for the block's start.
template <class products>
void model_block(products& prod, extended x, const double* y, std::size_t steps,
                 double y_bound, double guess, bool lanes,
                 std::uint32_t shortest, block_run* run) {
  const double x_size = std::fabs(static_cast<double>(x));
  const double* const powers = double_powers();
  run->clear();
  segment_builder builder;
  builder.shortest = shortest;
  std::int64_t m = 0;
  int e = 0;
  // Outside a segment the guess runs on the chain, until it is normal.
  bool held = false;
  double outside = guess;
  const bool walk_here = lanes && lane_walk_available();
  // The step of the last change of binade, far back at first.
  std::size_t last_change = 0 - (close_changes + 1);
  std::size_t i = 0;
  while (i < steps) {
    if (!held) {
      if (run->count == most_segments) return;
      if (!split_normal(outside, &m, &e)) {
        outside = chain_step(outside, x, y[i]);
        ++i;
        continue;
      }
      builder.open(i, m, e);
      prod.set_binade(e);
      held = true;
    }
    const bool positive = m > 0;
    const std::int64_t low_t = positive ? positive_low : negative_low;
    const std::int64_t high_t = positive ? positive_high : negative_high;
    const bool stop_at_tie = e == builder.exponent && !builder.tie;
    // Far from the binade's edges, against how far the next steps can move
    // m at all, no step needs its bounds checked: that reach bounds t
    // instead. The free steps go as far as the room allows, the checked
    // ones a stretch at a time, and then the room is weighed again.
    bool free = false;
    std::size_t end = std::min(steps, i + checked_stretch);
    if (steps - i >= 64) {
      const double q_bound = x_size * y_bound * powers[63 - e] * 1.001 + 2;
      const double per_step = q_bound / 2048 + 2;
      const double room = std::min(
          static_cast<double>(std::min(m - low_t, high_t - m)), 0x1p50);
      free = q_bound < 0x1p61 && room > 67 * per_step;
      if (free) {
        // At least 64 steps h, each (h + 1) * per_step below the room.
        const double horizon = room / per_step - 3;
        end = horizon < static_cast<double>(steps - i)
                  ? i + static_cast<std::size_t>(horizon)
                  : steps;
        const std::int64_t start = m;
        const auto r = static_cast<std::int64_t>(
            static_cast<double>(end - i + 1) * per_step);
        double lane_x = 0;
        const bool in_lanes =
            lanes && scaled_exactly(static_cast<double>(x), 63 - e, &lane_x);
        i = run_free(prod, y, in_lanes ? &lane_x : nullptr, i, end, stop_at_tie,
                     &m);
        builder.note(start - r);
        builder.note(start + r);
      }
    }
    // The product of the step not taken, where the checked steps had it.
    bool have_q = false;
    std::int64_t q = 0;
    if (!free) {
      i = run_steps(prod, i, end, low_t, high_t, stop_at_tie, &m, &builder,
                    &have_q, &q);
    }
    if (i == end && end < steps) continue;
    if (i == steps) break;
    if (free) have_q = prod.q(i, &q);
    if (have_q && in_bounds(m + (q >> 11), positive)) {
      // The first tie in E: D's bounds so far, this step's included, and
      // D' from here.
      builder.note(m + (q >> 11));
      builder.close_stretch(e, m);
      const std::int64_t up = q + 1024;
      std::int64_t step = up >> 11;
      builder.odd_goes_up = ((m + step) & 1) != 0;
      if (builder.odd_goes_up) --step;
      builder.tie = true;
      m += step;
      ++i;
      continue;
    }
    builder.close_stretch(e, m);
    ++run->changes;
    bool tie = false;
    bool down = false;
    // Changes close together: the chain's own step is cheaper, where the
    // lanes take the walk's notes (elsewhere it costs more than it saves).
    const bool walk = walk_here && i - last_change <= close_changes;
    last_change = i;
    double next = 0;
    bool landed = change_binade(prod, i, have_q, q, &m, &e, builder.exponent,
                                &builder, &tie, &down);
    if (!landed) {
      // Where the integer model cannot land the step, the chain does, and
      // the landing is kept when it lies up to E: the sum there is within
      // one unit of the rounded one, and in E a tie shows in the extended
      // sum.
      const extended wide = extended(join_normal(m, e)) + x * extended(y[i]);
      next = static_cast<double>(wide);
      std::int64_t m2 = 0;
      int e2 = 0;
      landed = split_normal(next, &m2, &e2) && e2 <= builder.exponent &&
               in_bounds(m2 - 1, m2 > 0) && in_bounds(m2, m2 > 0);
      if (landed) {
        m = m2;
        e = e2;
        prod.set_binade(e);
        builder.note(m2 - 1);
        builder.note(m2);
        tie = (significand_bits(wide) & 2047) == 1024;
        down = extended(next) < wide;
      }
    }
    if (landed) {
      if (tie && e == builder.exponent && !builder.tie) {
        builder.close_stretch(e, m);
        builder.tie = true;
        builder.odd_goes_up = down;
      }
      ++i;
      if (walk) {
        i = walk_steps<products>(x, y, i, steps, lanes, &m, &e, &builder, run);
        prod.set_binade(e);
        last_change = i;
      }
      continue;
    }
    // A rise above E, or a sum the model cannot hold: the join takes this
    // step on the chain.
    builder.close(i, m, e, steps < 64, run);
    held = false;
    outside = next;
    ++i;
  }
  if (held) builder.close(steps, m, e, steps < 64, run);
}

// The running sum after segment s, from its summary and the true sum at
// its first step; false, *sum unchanged, when the model cannot vouch for it.
bool apply_segment(const segment& s, double* sum) {
  std::int64_t m = 0;
  int e = 0;
  if (!split_normal(*sum, &m, &e) || e != s.exponent ||
      (m < 0) != (s.anchor < 0)) {
    return false;
  }
  std::int64_t d = m - s.anchor;
  if (d < s.low || d > s.high) return false;
  if (s.tie) {
    if ((d & 1) != 0) d += s.odd_goes_up ? 1 : -1;
    if (d < s.low_after || d > s.high_after) return false;
  }
  // The bounds keep d * 2^shift inside the end's binade.
  const int shift = s.exponent - s.finish_exponent;
  if (d != 0 && shift > 52) return false;
  *sum =
      join_normal(d == 0 ? s.finish : s.finish + d * (std::int64_t{1} << shift),
                  s.finish_exponent);
  return true;
}

}  // namespace

void model_x87_block(double x, const double* y, std::size_t steps,
                     double y_bound, double guess, bool lanes,
                     std::uint32_t shortest, block_run* run) {
  x87_products prod(x, y);
  model_block(prod, extended(x), y, steps, y_bound, guess, lanes, shortest,
              run);
}

void model_integer_block(double x, const factor* factors, const double* y,
                         std::size_t steps, double y_bound, double guess,
                         bool lanes, std::uint32_t shortest, block_run* run) {
  integer_products prod(x, factors);
  model_block(prod, extended(x), y, steps, y_bound, guess, lanes, shortest,
              run);
}

double join_block(double sum, const block_run& run, double x, const double* y,
                  std::size_t steps, bool lanes, cross_sum_counts* tally) {
  if (run.from_guess) {
    ++tally->from_guesses;
    if (bits_of(sum) == bits_of(run.start)) {
      tally->modelled_steps += steps;
      ++tally->modelled;
      return run.end;
    }
    ++tally->redone;
    ++tally->missed;
    return redo_steps(sum, x, y, steps, lanes);
  }
  std::size_t done = 0;
  bool whole = run.count > 0;
  for (int j = 0; j < run.count; ++j) {
    const segment& s = run.at(j);
    sum = redo_steps(sum, x, y + done, s.first - done, lanes);
    if (apply_segment(s, &sum)) {
      tally->modelled_steps += s.end - s.first;
    } else {
      sum = redo_steps(sum, x, y + s.first, s.end - s.first, lanes);
      whole = false;
    }
    done = s.end;
  }
  sum = redo_steps(sum, x, y + done, steps - done, lanes);
  ++(whole ? tally->modelled : tally->redone);
  return sum;
}

}  // namespace cross_sum_detail
