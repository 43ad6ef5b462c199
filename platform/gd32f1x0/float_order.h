/* Order of two single-precision floats from their bits, with integer
 * operations only: what the chip's compare helpers (chip/float_compare.c)
 * answer for the firmware's float comparisons. IEEE 754 order: a NaN is
 * unordered with everything (itself included), +0 equals -0, and otherwise
 * the values compare as numbers. */
#ifndef FLOAT_ORDER_H
#define FLOAT_ORDER_H

#include <stdint.h>

enum { FLOAT_LESS = 0, FLOAT_EQUAL = 1, FLOAT_GREATER = 2, FLOAT_UNORDERED = 3 };

/* Either of them a NaN: exponent all ones and a fraction. */
static inline int float_unordered(uint32_t a, uint32_t b) { return (a << 1) > 0xFF000000u || (b << 1) > 0xFF000000u; }

/* An unsigned key that orders as the value does (for anything but NaN): a
 * positive float gets its sign bit set, a negative one all its bits flipped,
 * so that a larger magnitude is a smaller key and every negative key is
 * below every positive one; -0 and +0 get neighbouring keys, which the
 * callers take as equal. */
static inline uint32_t float_key(uint32_t a) {
  const uint32_t negative = 0u - (a >> 31); /* all ones for a negative float */
  return a ^ (negative | 0x80000000u);
}

static inline int float_both_zero(uint32_t a, uint32_t b) { return ((a | b) << 1) == 0; }

static inline int float_less(uint32_t a, uint32_t b) {
  return !float_unordered(a, b) && !float_both_zero(a, b) && float_key(a) < float_key(b);
}

static inline int float_less_or_equal(uint32_t a, uint32_t b) {
  return !float_unordered(a, b) && (float_both_zero(a, b) || float_key(a) <= float_key(b));
}

static inline int float_equal(uint32_t a, uint32_t b) { return !float_unordered(a, b) && (a == b || float_both_zero(a, b)); }

static inline int float_order(uint32_t a, uint32_t b) {
  if (float_unordered(a, b)) return FLOAT_UNORDERED;
  if (float_both_zero(a, b) || a == b) return FLOAT_EQUAL;
  return float_key(a) < float_key(b) ? FLOAT_LESS : FLOAT_GREATER;
}

#endif
