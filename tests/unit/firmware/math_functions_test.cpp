// The firmware's own sinf, cosf, expf and sqrtf (platform/gd32f1x0/c_math.c)
// against double precision, over samples of every float of their ranges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>

extern "C" {
float sinf(float);
float cosf(float);
float expf(float);
float sqrtf(float);
}

namespace {

// Called through pointers, so that the compiler's own versions (built-ins)
// never stand in for the firmware's.
using Function = float (*)(float);
Function volatile firmware_sinf = &::sinf;
Function volatile firmware_cosf = &::cosf;
Function volatile firmware_expf = &::expf;
Function volatile firmware_sqrtf = &::sqrtf;

float float_from_bits(uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}
uint32_t to_bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// |got - exact| in units of the spacing of floats at the exact value.
double ulps(float got, double exact) {
  float nearest = static_cast<float>(exact);
  if (got == nearest) return 0.0;
  double spacing = std::fabs(static_cast<double>(std::nextafter(nearest, std::numeric_limits<float>::infinity())) -
                             static_cast<double>(nearest));
  return std::fabs(static_cast<double>(got) - exact) / spacing;
}

// The worst error of `f` against `exact` over the floats from 0 to `limit`
// and their negatives, every `stride`-th float.
template <class Exact>
double worst_ulps(Function f, Exact exact, float limit, uint32_t stride, float& at) {
  double worst = 0;
  for (uint32_t u = 0; u <= to_bits(limit); u += stride) {
    for (float x : {float_from_bits(u), -float_from_bits(u)}) {
      double e = ulps(f(x), exact(static_cast<double>(x)));
      if (e > worst) {
        worst = e;
        at = x;
      }
    }
  }
  return worst;
}

}  // namespace

TEST(FirmwareMath, SqrtIsCorrectlyRounded) {
  uint32_t wrong = 0, first_wrong = 0;
  // Every 61st positive float, subnormals and the largest included.
  for (uint64_t u = 1; u < 0x7F800000u; u += 61) {
    float x = float_from_bits(static_cast<uint32_t>(u));
    if (to_bits(firmware_sqrtf(x)) != to_bits(static_cast<float>(std::sqrt(static_cast<double>(x))))) {
      if (wrong++ == 0) first_wrong = static_cast<uint32_t>(u);
    }
  }
  EXPECT_EQ(wrong, 0u) << "first at " << float_from_bits(first_wrong);
  EXPECT_EQ(firmware_sqrtf(0x1.fffffep127f), std::sqrt(0x1.fffffep127f));
  EXPECT_EQ(firmware_sqrtf(4.0f), 2.0f);
}

TEST(FirmwareMath, SinAndCosWithinOneUlpUpTo1e5Radians) {
  struct Case {
    const char* name;
    Function f;
    double (*exact)(double);
    float limit;
    uint32_t stride;
  } cases[] = {
      {"sinf to pi/4", firmware_sinf, [](double x) { return std::sin(x); }, 0.785398185f, 97},
      {"cosf to pi/4", firmware_cosf, [](double x) { return std::cos(x); }, 0.785398185f, 97},
      {"sinf to 1e5", firmware_sinf, [](double x) { return std::sin(x); }, 1e5f, 1009},
      {"cosf to 1e5", firmware_cosf, [](double x) { return std::cos(x); }, 1e5f, 1009},
  };
  for (const Case& c : cases) {
    float at = 0;
    EXPECT_LE(worst_ulps(c.f, c.exact, c.limit, c.stride, at), 1.0) << c.name << ", at " << at;
  }
}

// Where the multiples of pi/2 are large (k from 2^14 on), every float: the
// worst cases of the reduction sit next to a multiple, where the result is
// tiny and a sample misses them (cos 52516.4336 = -1.6e-8). Every float from
// 0 to 1e5 was tried once the same way (about two minutes): 0.80 ulp at worst.
TEST(FirmwareMath, SinAndCosWithinOneUlpOnEveryFloatFrom32768To1e5) {
  uint32_t over = 0;
  double worst = 0;
  float at = 0;
  for (uint32_t u = to_bits(32768.0f); u <= to_bits(1e5f); ++u) {
    for (float x : {float_from_bits(u), -float_from_bits(u)}) {
      for (double e : {ulps(firmware_sinf(x), std::sin(static_cast<double>(x))),
                       ulps(firmware_cosf(x), std::cos(static_cast<double>(x)))}) {
        over += e > 1.0;
        if (e > worst) {
          worst = e;
          at = x;
        }
      }
    }
  }
  EXPECT_EQ(over, 0u) << "worst " << worst << " ulp at " << at;
  EXPECT_LE(ulps(firmware_cosf(52516.4336f), std::cos(static_cast<double>(52516.4336f))), 1.0);
}

TEST(FirmwareMath, ExpWithinOneUlpWhereTheResultIsNormal) {
  float at = 0;
  double worst = worst_ulps(firmware_expf, [](double x) { return std::exp(x); }, 87.3f, 211, at);
  EXPECT_LE(worst, 1.0) << "at " << at;
  // The firmware's own use: e^(-dt / T) of a filter coefficient.
  EXPECT_LE(ulps(firmware_expf(-0.001f / 0.5f), std::exp(static_cast<double>(-0.001f / 0.5f))), 1.0);
}

TEST(FirmwareMath, SpecialValues) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(to_bits(firmware_sqrtf(-0.0f)), to_bits(-0.0f));
  EXPECT_TRUE(std::isnan(firmware_sqrtf(-1.0f)));
  EXPECT_TRUE(std::isnan(firmware_sqrtf(nan)));
  EXPECT_EQ(firmware_sqrtf(inf), inf);
  EXPECT_EQ(firmware_sqrtf(0x1p-149f), 0x1.6a09e6p-75f);  // the smallest subnormal

  EXPECT_EQ(firmware_expf(0.0f), 1.0f);
  EXPECT_EQ(firmware_expf(89.0f), inf);
  EXPECT_EQ(firmware_expf(-105.0f), 0.0f);
  EXPECT_EQ(firmware_expf(-inf), 0.0f);
  EXPECT_TRUE(std::isnan(firmware_expf(nan)));
  // Subnormal results, not flushed: within one step of the smallest subnormal.
  EXPECT_LE(std::fabs(firmware_expf(-100.0f) - std::exp(-100.0)), 0x1p-149);
  EXPECT_LE(std::fabs(firmware_expf(-90.0f) - std::exp(-90.0)), 0x1p-149);

  EXPECT_EQ(to_bits(firmware_sinf(-0.0f)), to_bits(-0.0f));
  EXPECT_EQ(firmware_cosf(0.0f), 1.0f);
  EXPECT_EQ(firmware_sinf(1e-30f), 1e-30f);
  for (float x : {inf, -inf, nan}) {
    EXPECT_TRUE(std::isnan(firmware_sinf(x))) << x;
    EXPECT_TRUE(std::isnan(firmware_cosf(x))) << x;
  }
  // Past 2^22 rad the angle has no phase left: a fixed, bounded answer.
  EXPECT_EQ(firmware_sinf(1e7f), 0.0f);
  EXPECT_EQ(firmware_cosf(-1e7f), 1.0f);
}
