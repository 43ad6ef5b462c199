// Cortex-M3 core peripherals the firmware uses: SysTick and the system control block.
#pragma once

#include "memory_map.h"
#include "reg.h"

struct SysTick_TypeDef {
  Reg32 CTRL;   // 0x00 control and status: bit 0 enable, bit 1 interrupt, bit 2 core clock, bit 16 count flag
  Reg32 LOAD;   // 0x04 reload value, 24 bits
  Reg32 VAL;    // 0x08 current value, 24 bits; any write clears it
  Reg32 CALIB;  // 0x0C calibration value
};
#define SysTick PERIPH(SysTick_TypeDef, SYSTICK_BASE)

#define SysTick_CTRL_ENABLE (1u << 0)
#define SysTick_CTRL_TICKINT (1u << 1)
#define SysTick_CTRL_CLKSOURCE (1u << 2)
#define SysTick_CTRL_COUNTFLAG (1u << 16)
#define SysTick_LOAD_RELOAD 0x00FFFFFFu

struct SCB_TypeDef {
  Reg32 CPUID;  // 0x00
  Reg32 ICSR;   // 0x04 interrupt control and state
  Reg32 VTOR;   // 0x08 vector table offset
  Reg32 AIRCR;  // 0x0C application interrupt and reset control
  Reg32 SCR;    // 0x10 system control
  Reg32 CCR;    // 0x14 configuration and control
  Reg32 SHPR1;  // 0x18 priorities of memory management, bus and usage faults
  Reg32 SHPR2;  // 0x1C priority of SVCall
  Reg32 SHPR3;  // 0x20 priorities of PendSV (byte 2) and SysTick (byte 3)
  Reg32 SHCSR;  // 0x24 system handler control and state
  Reg32 CFSR;   // 0x28 configurable fault status
  Reg32 HFSR;   // 0x2C hard fault status
};
#define SCB PERIPH(SCB_TypeDef, SCB_BASE)

#define SCB_SHPR3_SYSTICK_SHIFT 24u
