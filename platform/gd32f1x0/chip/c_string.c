/* The two block functions of the C library that the compiler itself calls
 * for the firmware (an array shifted down by one in the gesture recogniser,
 * a local array cleared in the receiver), a byte at a time: the few bytes
 * they move do not need the C library's word-wise versions, which are ten
 * times their size. Chip only: on the host the C library's stay. The loops
 * are kept as loops (the compiler would otherwise turn them back into calls
 * of these very functions). */
#include <stddef.h>
#include <stdint.h>

__attribute__((optimize("no-tree-loop-distribute-patterns"))) void *memset(void *destination, int value, size_t size) {
  unsigned char *d = (unsigned char *)destination;
  for (size_t i = 0; i < size; i++) d[i] = (unsigned char)value;
  return destination;
}

__attribute__((optimize("no-tree-loop-distribute-patterns"))) void *memmove(void *destination, const void *source,
                                                                             size_t size) {
  unsigned char *d = (unsigned char *)destination;
  const unsigned char *s = (const unsigned char *)source;
  if ((uintptr_t)d < (uintptr_t)s) {
    for (size_t i = 0; i < size; i++) d[i] = s[i];
  } else {
    for (size_t i = size; i > 0; i--) d[i - 1] = s[i - 1];
  }
  return destination;
}
