/* Images that are not the firmware, for the tools' checks of what an image
 * did: built once per FOREIGN_PROBE_* macro.
 *   LOOP         spins from reset on, touching nothing
 *   UNDEFINED    runs an undefined instruction at once; its fault handler spins
 *   FLASH_STORE  stores a word to the calibration page with a plain store
 *                (no flash controller programming), then spins */
  .syntax unified
  .cpu cortex-m3
  .thumb

  .section .isr_vector, "a"
  .word _stack_top
  .word Reset_Handler
  .word 0
  .word HardFault_Handler

  .text
  .thumb_func
  .global Reset_Handler
Reset_Handler:
#if defined(FOREIGN_PROBE_UNDEFINED)
  udf #0
#elif defined(FOREIGN_PROBE_FLASH_STORE)
  ldr r2, =0x08007C00
  ldr r1, =0x12345678
  str r1, [r2]
#endif
1:
  b 1b

  .thumb_func
  .global HardFault_Handler
HardFault_Handler:
2:
  b 2b
  .pool
