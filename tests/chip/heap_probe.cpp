// A throwaway image linked with the chip's linker script to show that its
// heap guard holds (scripts/check-no-heap). Built plain it must link; built
// with HEAP_PROBE_MALLOC or HEAP_PROBE_NEW it allocates, and the link must
// fail with the guard's message.
#include <stdint.h>
#include <stdlib.h>

extern "C" uint32_t _stack_top[];
extern "C" void Reset_Handler(void);

namespace {
struct ProbeVectors {
  uint32_t* initial_sp;
  void (*reset)(void);
};
}  // namespace

__attribute__((section(".isr_vector"), used)) const ProbeVectors probe_vectors = {_stack_top, Reset_Handler};

volatile uintptr_t probe_sink;

extern "C" void Reset_Handler(void) {
#if defined(HEAP_PROBE_MALLOC)
  probe_sink = reinterpret_cast<uintptr_t>(malloc(16));
#elif defined(HEAP_PROBE_NEW)
  probe_sink = reinterpret_cast<uintptr_t>(new uint32_t(probe_sink));
#endif
  for (;;) __asm__ volatile("");
}
