/* The C library's pseudo-random generator, kept here so that the chip and the
 * host draw the same sequence (a 64-bit linear congruential generator, the
 * high half returned) and so that nothing of the C library's re-entrancy
 * support, which would allocate, is linked in. Never seeded by the firmware. */
#include <stdlib.h>

static unsigned long long rand_next = 1;

void srand(unsigned int seed) { rand_next = seed; }

int rand(void) {
  rand_next = rand_next * 6364136223846793005ULL + 1;
  return (int)((rand_next >> 32) & 0x7FFFFFFF);
}
