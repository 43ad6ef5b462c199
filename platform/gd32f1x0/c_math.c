/* The single-precision functions of the C library's <math.h> that the
 * firmware calls (sinf, cosf, expf, sqrtf), kept here so that the chip and
 * the host compute the same bits: only float + - * /, which round alike on
 * both, and integer operations. They also keep the C library's larger
 * versions (with errno, and their large-argument reduction tables) out of
 * the flash image. The firmware is built with these names off as compiler
 * built-ins, so every call reaches them.
 *
 * Accuracy, measured against double precision over every float of each range:
 *   sqrtf  correctly rounded (the exact root, rounded to nearest even), all inputs
 *   expf   within 1 ulp where the result is a normal float (x from -87.3 to 88.7);
 *          smaller results (subnormal) within 1 ulp of their spacing, 0 below
 *          -104, +infinity above 88.72
 *   sinf, cosf  within 1 ulp (0.80 at worst) for |x| up to 1e5 rad, every
 *          float of that range tried: the reduction to [-pi/4, pi/4]
 *          (Cody-Waite: k x pi/2 taken off in six parts, the first five short
 *          enough for exact products while k < 2^16, the roundings on the way
 *          kept) stays exact enough there, also next to a multiple of pi/2
 *          where the result is tiny (cos 52516.4336 = -1.6e-8). Beyond about
 *          1.03e5 rad (k >= 2^16) the products round and the error grows
 *          with x. From 2^22 rad on, one float step is half a
 *          radian or more and the angle says nothing about the phase: sinf
 *          returns 0, cosf 1. Infinities and NaN give NaN.
 */
#include <math.h>
#include <stdint.h>

typedef union {
  float f;
  uint32_t u;
} float_bits;

static float from_bits(uint32_t u) {
  float_bits b;
  b.u = u;
  return b.f;
}

static uint32_t to_bits(float f) {
  float_bits b;
  b.f = f;
  return b.u;
}

/* ---- sqrtf ---------------------------------------------------------------
 * The root of the 24-bit significand bit by bit (restoring, as on paper in
 * binary): 24 result bits and one more, with the remainder telling whether
 * anything is left beyond them; the last bit and the remainder round it. */
float sqrtf(float x) {
  uint32_t ix = to_bits(x);
  if ((ix & 0x7FFFFFFFu) == 0) return x; /* +-0 */
  /* cppcheck-suppress duplicateExpression ; 0/0 on purpose: the NaN of a negative argument */
  if (ix & 0x80000000u) return (x - x) / (x - x); /* negative (or -NaN): NaN */
  if (ix >= 0x7F800000u) return x + x;          /* +inf, NaN */
  int exponent = (int)(ix >> 23);
  uint32_t m = ix & 0x007FFFFFu;
  if (exponent == 0) {
    /* subnormal: normalise the significand */
    exponent = 1;
    while ((m & 0x00800000u) == 0) {
      m <<= 1;
      exponent--;
    }
  } else {
    m |= 0x00800000u;
  }
  exponent -= 127;
  if (exponent & 1) m <<= 1; /* an even exponent halves exactly */
  exponent = (exponent - (exponent & 1)) / 2;

  m <<= 1;
  uint32_t q = 0, s = 0, bit = 0x01000000u;
  while (bit != 0) {
    uint32_t t = s + bit;
    if (t <= m) {
      s = t + bit;
      m -= t;
      q += bit;
    }
    m <<= 1;
    bit >>= 1;
  }
  /* q holds one bit more than the result: round it off to nearest. A root
   * of a float is never exactly halfway, so a remainder decides alone. */
  if (m != 0) q += q & 1u;
  return from_bits((q >> 1) + 0x3F000000u + ((uint32_t)exponent << 23));
}

/* ---- expf ----------------------------------------------------------------
 * x = k ln2 + r with |r| <= ln2 / 2 (ln2 in two parts, the first short
 * enough that k x its part is exact), e^r from its series to r^7 / 7!
 * (what is left is below 6e-9 of the result), then 2^k into the exponent.
 * r is kept as a sum of two floats, and 1 + r with what its rounding lost,
 * so that the result is rounded once at the end. */
#define EXP_LN2_HI 0x1.62ep-1f          /* ln 2, its first 12 bits */
#define EXP_LN2_LO 0x1.0bfbe8p-15f      /* the rest */
#define EXP_INV_LN2 0x1.715476p+0f
#define EXP_OVERFLOW 88.7228394f        /* the largest x whose e^x is finite */
#define EXP_UNDERFLOW (-103.972084f)    /* below, e^x rounds to 0 */

float expf(float x) {
  if (x != x) return x + x; /* NaN */
  if (x > EXP_OVERFLOW) return from_bits(0x7F800000u);
  if (x < EXP_UNDERFLOW) return 0.0f;
  /* cppcheck-suppress incorrectLogicOperator ; cppcheck 2.10 misreads hexadecimal float literals */
  if (x > -0x1p-8f && x < 0x1p-8f) {
    /* small x, as the firmware's filter coefficients have it: the series to
     * x^4 / 4! leaves less than 2^-40 of the result, and no reduction */
    float q = (1.0f / 24) * x + 1.0f / 6;
    q = q * x + 0.5f;
    float one_x = 1.0f + x;
    float one_x_lost = (1.0f - one_x) + x;
    return one_x + (one_x_lost + x * x * q);
  }
  float t = x * EXP_INV_LN2;
  int k = (int)(t < 0.0f ? t - 0.5f : t + 0.5f);
  float kf = (float)k;
  float d = x - kf * EXP_LN2_HI; /* exact */
  float tail = kf * EXP_LN2_LO;
  float r = d - tail;
  float r_lost = (d - r) - tail;
  float p = 1.0f / 5040;
  p = p * r + 1.0f / 720;
  p = p * r + 1.0f / 120;
  p = p * r + 1.0f / 24;
  p = p * r + 1.0f / 6;
  p = p * r + 0.5f;
  float one_r = 1.0f + r;
  float one_r_lost = (1.0f - one_r) + r; /* exact: |r| < 1 */
  float y = one_r + (one_r_lost + (r_lost + r * r * p));
  /* y is in [0.7, 1.5): scale it by 2^k through its exponent */
  if (k > 127) return from_bits(to_bits(y) + ((uint32_t)(k - 1) << 23)) * 2.0f;
  if (k < -125) return from_bits(to_bits(y) + ((uint32_t)(k + 100) << 23)) * from_bits(0x0D800000u); /* 2^-100 */
  return from_bits((uint32_t)((int32_t)to_bits(y) + k * (1 << 23)));
}

/* ---- sinf, cosf ----------------------------------------------------------
 * x = k pi/2 + r with |r| <= pi/4, then the series of sin or cos on r (to
 * r^9 / 9! and r^10 / 10!: what is left is below 3e-9 of the result), the
 * quadrant k mod 4 choosing which and its sign. r comes as a sum of two
 * floats (r + lost); the second enters the series by its first-order term. */
#define TRIG_TWO_OVER_PI 0x1.45f306p-1f
#define TRIG_PI_OVER_4 0x1.921fb6p-1f
#define TRIG_NO_PHASE 4194304.0f    /* 2^22 */
/* pi/2 in six parts: five of at most 8 significant bits, the rest */
#define TRIG_PIO2_1 0x1.92p+0f
#define TRIG_PIO2_2 0x1.fap-12f
#define TRIG_PIO2_3 0x1.54p-20f
#define TRIG_PIO2_4 0x1.1p-30f
#define TRIG_PIO2_5 0x1.68p-39f
#define TRIG_PIO2_6 0x1.84698ap-48f

/* sin(r + lost) */
static float sin_series(float r, float lost) {
  float z = r * r;
  float p = 2.75573188e-06f;
  p = p * z - 1.98412701e-04f;
  p = p * z + 8.33333377e-03f;
  p = p * z - 1.66666672e-01f;
  return r + (r * z * p + lost * (1.0f - 0.5f * z));
}

/* cos(r + lost) */
static float cos_series(float r, float lost) {
  float z = r * r;
  float p = -2.75573200e-07f;
  p = p * z + 2.48015876e-05f;
  p = p * z - 1.38888892e-03f;
  p = p * z + 4.16666679e-02f;
  /* 1 - z/2 rounds once; what it lost comes back beside the small terms */
  float half = 0.5f * z;
  float w = 1.0f - half;
  return w + (((1.0f - w) - half) + (z * z * p - lost * r));
}

/* a - b, and in *lost what its rounding lost (two-sum: exact whichever is larger) */
static float difference(float a, float b, float *lost) {
  float d = a - b;
  float b_seen = a - d;
  *lost = (a - (d + b_seen)) + (b_seen - b);
  return d;
}

/* x - k pi/2 as r + *lost, and k mod 4 in *quadrant. While k < 2^16 the
 * products with the five short parts are exact, and so are the first two
 * differences; what the next three lose is kept, and the last part, tiny,
 * goes with it. (With the fifth part the rest of pi/2, its product rounded
 * by up to 2^-48: 3.5 ulp of a result as small as cos 52516.4336.) */
static float reduce(float x, float *lost, int *quadrant) {
  *lost = 0.0f;
  *quadrant = 0;
  if (x >= -TRIG_PI_OVER_4 && x <= TRIG_PI_OVER_4) return x;
  float t = x * TRIG_TWO_OVER_PI;
  int k = (int)(t < 0.0f ? t - 0.5f : t + 0.5f);
  float kf = (float)k;
  *quadrant = k & 3;
  float a = (x - kf * TRIG_PIO2_1) - kf * TRIG_PIO2_2;
  float lost3, lost4, lost5;
  float d = difference(a, kf * TRIG_PIO2_3, &lost3);
  d = difference(d, kf * TRIG_PIO2_4, &lost4);
  d = difference(d, kf * TRIG_PIO2_5, &lost5);
  float tail = ((lost3 + lost4) + lost5) - kf * TRIG_PIO2_6;
  float r = d + tail;
  *lost = tail - (r - d);
  return r;
}

/* sin(x + phase x pi/2): cos is sin a quarter turn on. */
static float sin_quarter_turns(float x, int phase) {
  int quadrant;
  float lost;
  float r = reduce(x, &lost, &quadrant);
  quadrant = (quadrant + phase) & 3;
  float y = (quadrant & 1) ? cos_series(r, lost) : sin_series(r, lost);
  return (quadrant & 2) ? -y : y;
}

float sinf(float x) {
  if (x != x || x - x != 0.0f) return x - x; /* NaN, infinities */
  /* cppcheck-suppress incorrectLogicOperator ; cppcheck 2.10 misreads hexadecimal float literals */
  if (x > -0x1p-12f && x < 0x1p-12f) return x; /* x^3/6 is below half an ulp of x; keeps -0 */
  if (x >= TRIG_NO_PHASE || x <= -TRIG_NO_PHASE) return 0.0f;
  return sin_quarter_turns(x, 0);
}

float cosf(float x) {
  if (x != x || x - x != 0.0f) return x - x;
  if (x >= TRIG_NO_PHASE || x <= -TRIG_NO_PHASE) return 1.0f;
  return sin_quarter_turns(x, 1);
}
