#include "operations/cross_sum/chain.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <random>
#include <vector>

namespace {

bool same_bits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The chain in lanes, which runs plain after the lanes stop within a few
// steps, against the plain chain on rows that change between the two
// regimes: pairs v, -v (the sum back at zero every second step, where the
// lanes stop at each), runs of positive values (where they stop at none),
// and both mixed within a row, from every offset of the row.
TEST(ChainInLanes,
     GivesThePlainChainsBitsWhereTheLanesKeepStoppingAndWhereNot) {
  std::mt19937_64 random(21);
  const auto value = [&] {
    return std::uniform_real_distribution<double>(0.5, 4)(random);
  };
  std::vector<double> y;
  for (int part = 0; part < 12; ++part) {
    const std::size_t length = 1 + random() % 3000;
    for (std::size_t l = 0; l < length; ++l) {
      if (part % 2 == 0) {
        y.push_back(l % 2 == 0 ? value() : -y.back());
      } else {
        y.push_back(value());
      }
    }
  }
  for (const double x : {65536.0, 3.0, -0.1, 1e-3}) {
    for (const std::size_t first :
         {std::size_t{0}, std::size_t{1}, y.size() / 3}) {
      const double start = first == 0 ? 0 : 1e3;
      const double plain = cross_sum_detail::add_products(
          start, x, y.data() + first, y.size() - first, false);
      const double in_lanes = cross_sum_detail::add_products(
          start, x, y.data() + first, y.size() - first, true);
      EXPECT_TRUE(same_bits(plain, in_lanes))
          << std::hexfloat << x << " from " << first << ": " << plain << " "
          << in_lanes;
    }
  }
}

}  // namespace
