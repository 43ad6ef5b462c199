// The integer float order the chip's compare helpers use
// (platform/gd32f1x0/float_order.h) against the host's own float compares:
// every pair of a table of edge values, and pairs of random bit patterns.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "float_order.h"

namespace {

uint32_t bits_of(float f) { return std::bit_cast<uint32_t>(f); }
float float_of(uint32_t u) { return std::bit_cast<float>(u); }

void expect_same_order(float a, float b) {
  const uint32_t x = bits_of(a), y = bits_of(b);
  SCOPED_TRACE(testing::Message() << std::hex << "a 0x" << x << " b 0x" << y);
  EXPECT_EQ(float_less(x, y) != 0, a < b);
  EXPECT_EQ(float_less_or_equal(x, y) != 0, a <= b);
  EXPECT_EQ(float_equal(x, y) != 0, a == b);
  EXPECT_EQ(float_unordered(x, y) != 0, a != a || b != b);
  const int order = (a != a || b != b) ? FLOAT_UNORDERED : a < b ? FLOAT_LESS : a == b ? FLOAT_EQUAL : FLOAT_GREATER;
  EXPECT_EQ(float_order(x, y), order);
}

TEST(FloatOrder, EveryPairOfEdgeValues) {
  using limits = std::numeric_limits<float>;
  const float edges[] = {0.0f, -0.0f, limits::denorm_min(), -limits::denorm_min(), float_of(0x007FFFFFu),
                         float_of(0x807FFFFFu), limits::min(), -limits::min(), 1.0f, -1.0f, float_of(0x3F800001u),
                         float_of(0xBF800001u), 0.8f, -0.8f, limits::max(), -limits::max(), limits::infinity(),
                         -limits::infinity(), limits::quiet_NaN(), -limits::quiet_NaN(), float_of(0x7F800001u),
                         float_of(0xFF800001u), float_of(0x7FFFFFFFu)};
  for (float a : edges)
    for (float b : edges) expect_same_order(a, b);
}

// Random bits, and random bits near each other (same sign and exponent), where an
// off-by-one in the key would show.
TEST(FloatOrder, RandomPairs) {
  std::mt19937 rng(17);
  for (int i = 0; i < 200000; ++i) {
    const uint32_t x = rng();
    const uint32_t y = (i % 2) ? rng() : x + (rng() % 5) - 2;
    expect_same_order(float_of(x), float_of(y));
    if (testing::Test::HasFailure()) return;
  }
}

}  // namespace
