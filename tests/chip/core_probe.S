/* A test image for the emulated engine, in assembly so that every cycle is
 * known. It talks to a probe device the tests map at 0x50000000, where the
 * chip has nothing: a write records its value and the board cycle, a read of
 * offset 4 records the cycle.
 *
 * First the calibration page: its first word read and written to the probe
 * at offset 12, and a halfword stored to its second word.
 * Timed cases: each case is `mark n`, its instructions, and a taken
 * branch to the next case, so between two marks the core spends
 * 1 (str) + the case + 3 (b, taken) + 1 (movs of the next mark) cycles.
 * Exceptions: registers set to known values, the stack misaligned by
 * 4, an undefined instruction; the HardFault handler records IPSR, LR, SP and
 * the frame, steps the stacked PC over the instruction and returns. After the
 * return a second undefined instruction makes the handler fault in itself,
 * which locks the core up. */
  .syntax unified
  .cpu cortex-m3
  .thumb

  .equ PROBE, 0x50000000

  .section .isr_vector, "a"
  .word _stack_top
  .word Reset_Handler
  .word 0
  .word HardFault_Handler

  .macro mark n
  movs r5, #\n
  str r5, [r7]
  .endm
  .macro next
  b 1f
1:
  .endm

  .text
  .thumb_func
  .global Reset_Handler
Reset_Handler:
  ldr r7, =PROBE
  sub sp, #16
  mov r0, sp
  str r0, [sp, #8]          /* [sp, #8] holds an address in RAM */
  ldr r2, =0x08007C00
  ldr r0, [r2]
  str r0, [r7, #12]
  movw r1, #0xBEEF
  strh r1, [r2, #4]
  movs r1, #4
  next

  mark 1                    /* 4 nops: 4 */
  nop
  nop
  nop
  nop
  next
  mark 2                    /* two loads, the second pipelined: 2 + 1 */
  ldr r0, [sp]
  ldr r1, [sp, #4]
  next
  mark 3                    /* a load whose base the load before wrote: 2 + 2 */
  ldr r0, [sp, #8]
  ldr r1, [r0]
  next
  mark 4                    /* register-offset store after a load: 1 + 2 + 1 */
  movs r1, #4
  ldr r0, [sp]
  str.w r0, [sp, r1]
  next
  mark 5                    /* register-offset store: 1 + 2 */
  movs r1, #4
  str.w r0, [sp, r1]
  next
  mark 6                    /* divide: 1 + 1 + 7 */
  movs r0, #100
  movs r1, #7
  udiv r2, r0, r1
  next
  mark 7                    /* long multiply: 4 */
  umull r2, r3, r0, r1
  next
  mark 8                    /* multiply 1, multiply-accumulate 2 */
  muls r2, r0
  mla r2, r0, r1, r2
  next
  mark 9                    /* push and pop of 4 registers: 5 + 5 */
  push {r4-r6, lr}
  pop.w {r4-r6, lr}
  next
  mark 10                   /* compare, branch not taken: 1 + 1 */
  cmp r0, r0
  bne never
  next
  mark 11                   /* compare, branch taken over a nop: 1 + 1 + 2 */
  cmp r0, r0
  beq 2f
  nop
2:
  next
  mark 12                   /* IT folded after a 16-bit instruction: 1 + 0 + 1 */
  cmp r0, #1
  it eq
  moveq r1, #2
  next
  mark 13                   /* IT after a 32-bit instruction: 1 + 1 + 1 */
  cmp.w r0, #1
  it eq
  moveq r1, #2
  next
  mark 14                   /* a loop of 5 passes: 1 + 5 * 2 + 4 * 2 */
  movs r0, #5
3:
  subs r0, #1
  bne 3b
  next
  mark 15                   /* call and return: 3 + 3 */
  bl leaf
  next
  mark 16                   /* load of two words: 3 */
  ldrd r0, r1, [sp]
  next
  mark 17                   /* a read of the probe, 1 (str) + 1 after the mark */
  nop
  ldr r0, [r7, #4]
  next
  mark 18                   /* two marks in one block: 1 + 2 nops + 1 */
  nop
  nop
  mark 19
  next

  /* Exceptions. */
  add sp, #16
  sub sp, #4                /* SP = top - 4: not 8-byte aligned */
  movs r0, #0x10
  movs r1, #0x11
  movs r2, #0x12
  movs r3, #0x13
  mov.w r12, #0x1C
  movw lr, #0x1E1E
  movs r6, #0
  .global first_fault
first_fault:
  udf #1
  str r0, [r7, #16]         /* r0 as the return restored it */
  mov r1, sp
  str r1, [r7, #20]         /* SP after the return */
  str.w r12, [r7, #24]
  str.w lr, [r7, #28]
  movs r6, #1               /* the handler faults next time */
  .global second_fault
second_fault:
  udf #2
never:
  b never

  .thumb_func
leaf:
  bx lr

  .thumb_func
  .global HardFault_Handler
HardFault_Handler:
  cmp r6, #1
  beq fault_in_handler
  ldr r7, =PROBE
  mrs r0, ipsr
  str r0, [r7, #4 * 8]
  mov r0, lr
  str r0, [r7, #4 * 9]
  mov r0, sp
  str r0, [r7, #4 * 10]
  add r1, r7, #0x40         /* the frame, word by word, to offsets 0x40..0x5C */
  movs r2, #8
4:
  ldr r3, [r0], #4
  str r3, [r1], #4
  subs r2, #1
  bne 4b
  ldr r0, [sp, #24]         /* step over the undefined instruction */
  adds r0, #2
  str r0, [sp, #24]
  bx lr
fault_in_handler:
  udf #3
  .ltorg
