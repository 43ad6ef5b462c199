/* The run-time ABI's single-precision compare helpers, which the compiler
 * calls for every float comparison of the firmware. They take the place of
 * the compiler library's (a general three-way compare behind each of them,
 * some 41 cycles a comparison) with the few integer operations of
 * float_order.h, and give the same answers: false for a NaN, +0 equal to
 * -0. Being defined here, the library's versions are not linked (the
 * compiler calls only these forms; its library's flag-setting ones,
 * __aeabi_cfcmple and the like, sit in one object with them and would clash
 * at the link if anything called them). Built for speed rather than size:
 * each is a handful of instructions once the order's steps are inlined. */
#pragma GCC optimize("O2")

#include <stdint.h>

#include "float_order.h"

/* The floats arrive as their bits, in r0 and r1 as the soft-float ABI passes them. */
/* NOLINTBEGIN(bugprone-reserved-identifier): the names the run-time ABI for ARM gives these helpers */
int __aeabi_fcmpeq(uint32_t a, uint32_t b);
int __aeabi_fcmplt(uint32_t a, uint32_t b);
int __aeabi_fcmple(uint32_t a, uint32_t b);
int __aeabi_fcmpgt(uint32_t a, uint32_t b);
int __aeabi_fcmpge(uint32_t a, uint32_t b);
int __aeabi_fcmpun(uint32_t a, uint32_t b);

int __aeabi_fcmpeq(uint32_t a, uint32_t b) { return float_equal(a, b); }
int __aeabi_fcmplt(uint32_t a, uint32_t b) { return float_less(a, b); }
int __aeabi_fcmple(uint32_t a, uint32_t b) { return float_less_or_equal(a, b); }
int __aeabi_fcmpgt(uint32_t a, uint32_t b) { return float_less(b, a); }
int __aeabi_fcmpge(uint32_t a, uint32_t b) { return float_less_or_equal(b, a); }
int __aeabi_fcmpun(uint32_t a, uint32_t b) { return float_unordered(a, b); }
/* NOLINTEND(bugprone-reserved-identifier) */
