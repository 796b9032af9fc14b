#include "numeric/soft_extended.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <type_traits>

#include "numeric/extended.h"

namespace {

constexpr std::uint64_t top_bit = std::uint64_t{1} << 63;

#if defined(TABFUNC_SOFT_EXTENDED)
static_assert(std::is_same_v<extended, soft_extended>,
              "TABFUNC_SOFT_EXTENDED selects the software type");
#endif

// The power table of the number writer is built at compile time.
static_assert(soft_extended(10) * 10 / 4 == 25);
static_assert(static_cast<int>(trunc_toward_zero(soft_extended(-2.5))) == -2);
static_assert(soft_extended(0.5) - soft_extended(0x1p-32) < soft_extended(0.5));

struct encoding_case {
  const char* name;
  soft_extended value;
  std::uint16_t sign_exponent;
  std::uint64_t significand;
};

// The results that set written digits, held against their x87 encodings;
// the differential test compares all the rest with x87 itself.
TEST(SoftExtended, RoundsAsX87Does) {
  const soft_extended least_normal = soft_extended::from_bits(1, top_bit);
  const soft_extended largest =
      soft_extended::from_bits(0x7ffe, ~std::uint64_t{0});
  const encoding_case cases[] = {
      // 3 / 0.1 lies just below 30, which makes the grid 0..3 by 0.1 one
      // point shorter than in double.
      {"3 / 0.1", soft_extended(3) / soft_extended(0.1), 0x4003,
       0xeffffffffffffc40},
      // Rounded up to 4323, where IEEE quad leaves it below: the grid 0 to 1
      // by that step has 4324 points.
      {"1 / (1 / 4323)", soft_extended(1) / (1.0 / 4323), 0x400b,
       0x8718000000000000},
      {"a tie goes to the even neighbour", soft_extended(1) + 0x1p-64, 0x3fff,
       top_bit},
      {"just above a tie goes up",
       soft_extended(1) + soft_extended(0x1p-64) * soft_extended(1.5), 0x3fff,
       top_bit | 1},
      {"a difference across 65 places",
       soft_extended(1) - 0x1.0000000000001p-65, 0x3ffe, ~std::uint64_t{0}},
      {"into the denormals", least_normal / 4, 0, top_bit >> 2},
      {"denormal rounding to even", least_normal * soft_extended(0x1.8p-63), 0,
       2},
      {"past the largest", largest * 2, 0x7fff, top_bit},
      {"-0 + -0", soft_extended(-0.0) + soft_extended(-0.0), 0x8000, 0},
      {"x - x", soft_extended(0.1) - soft_extended(0.1), 0, 0},
      {"0 / 0", soft_extended(0) / soft_extended(0), 0xffff,
       0xc000000000000000},
      {"a subnormal double", soft_extended(0x0.0000000000003p-1022),
       0x3fff - 1073, 0xc000000000000000},
      {"the largest int", soft_extended(2147483647), 0x401d,
       0xfffffffe00000000},
  };
  for (const encoding_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value.sign_exponent(), c.sign_exponent);
    EXPECT_EQ(c.value.significand(), c.significand);
  }
}

std::uint64_t bits_of(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

double double_of(std::uint64_t bits) {
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Through the double constructor and back, as an overflowed sum reaches
// the interpolation and the fit: x87's encodings, and the same bits back
// (a signalling NaN arrives quiet).
TEST(SoftExtended, InfinitiesAndNansPassThroughDouble) {
  struct Case {
    const char* name;
    std::uint64_t bits;
    std::uint16_t sign_exponent;
    std::uint64_t significand;
    std::uint64_t back;
  };
  const Case cases[] = {
      {"+inf", 0x7ff0000000000000, 0x7fff, top_bit, 0x7ff0000000000000},
      {"-inf", 0xfff0000000000000, 0xffff, top_bit, 0xfff0000000000000},
      {"a quiet NaN with a payload", 0x7ff8000000000123, 0x7fff,
       0xc000000000000000 | std::uint64_t{0x123} << 11, 0x7ff8000000000123},
      {"a negative signalling NaN", 0xfff0000000000001, 0xffff,
       0xc000000000000000 | std::uint64_t{1} << 11, 0xfff8000000000001},
      {"the largest double", 0x7fefffffffffffff, 0x43fe, 0xfffffffffffff800,
       0x7fefffffffffffff},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const soft_extended value(double_of(c.bits));
    EXPECT_EQ(value.sign_exponent(), c.sign_exponent);
    EXPECT_EQ(value.significand(), c.significand);
    EXPECT_EQ(bits_of(static_cast<double>(value)), c.back);
  }
  EXPECT_FALSE(is_nan(soft_extended(double_of(0x7ff0000000000000))));
  EXPECT_FALSE(is_finite(soft_extended(double_of(0xfff0000000000000))));
}

TEST(SoftExtended, RoundsToDoubleAfterTheSixtyFourBitResult) {
  struct Case {
    const char* name;
    double l, r, product;
  };
  const Case cases[] = {
      // Rounded once, the product would be 0x0.2a7c6857802c3p-1022: the
      // 64-bit result lies on a midpoint of the subnormal doubles.
      {"a subnormal product", 0x1.92e6f07ed23c6p-512, 0x1.afec2ecff53a5p-514,
       0x0.2a7c6857802c4p-1022},
      {"the least subnormal from a tie", 0x1p-600, 0x1.0000000000001p-475,
       0x0.0000000000001p-1022},
      {"half the least subnormal is 0", 0x1p-600, 0x1p-475, 0},
      {"past the largest double", 0x1.fffffffffffffp+1023, 2,
       std::numeric_limits<double>::infinity()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(static_cast<double>(soft_extended(c.l) * soft_extended(c.r)),
              c.product);
  }
}

TEST(SoftExtended, ComparesAndTruncatesAsLongDouble) {
  const soft_extended nan = soft_extended(0) / soft_extended(0);
  EXPECT_FALSE(nan == nan);
  EXPECT_TRUE(nan != nan);
  EXPECT_FALSE(nan < 1 || nan >= 1);
  EXPECT_TRUE(soft_extended(-0.0) == soft_extended(0));
  EXPECT_TRUE(soft_extended(-3) < soft_extended(-2.5));
  EXPECT_TRUE(soft_extended(2.5) <= 2.5);
  EXPECT_TRUE(is_nan(nan));
  EXPECT_FALSE(is_finite(soft_extended(1) / 0));
  EXPECT_EQ(trunc_toward_zero(soft_extended(-0.5)).sign_exponent(), 0x8000);
  EXPECT_EQ(static_cast<int>(soft_extended(-2147483647) - 1), -2147483647 - 1);
  EXPECT_EQ(static_cast<int>(soft_extended(2.9)), 2);
  EXPECT_EQ(static_cast<double>(absolute(soft_extended(-0.1))), 0.1);
}

// Where there is no 128-bit integer type the portable halves do the work.
TEST(SoftExtended, PortableWideArithmeticIsExact) {
#if !defined(__SIZEOF_INT128__)
  GTEST_SKIP() << "no 128-bit integer type to compare with";
#else
  __extension__ using u128 = unsigned __int128;
  std::mt19937_64 random(3);
  for (int i = 0; i < 100000; ++i) {
    const std::uint64_t a = random() >> (random() % 64);
    const std::uint64_t b = random();
    const soft_extended_detail::wide product =
        soft_extended_detail::multiply_wide_portable(a, b);
    ASSERT_EQ((u128{product.hi} << 64 | product.lo), u128{a} * b);
    const std::uint64_t divisor = b | top_bit;
    const std::uint64_t hi = a % divisor;
    std::uint64_t remainder = 0;
    const std::uint64_t quotient =
        soft_extended_detail::divide_wide_portable(hi, b, divisor, &remainder);
    const u128 dividend = u128{hi} << 64 | b;
    ASSERT_EQ(quotient, dividend / divisor) << i;
    ASSERT_EQ(remainder, dividend % divisor) << i;
  }
#endif
}

}  // namespace
