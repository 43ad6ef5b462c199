// Where the GD32F130's memories and peripherals sit in its address space.
#pragma once

#include <stdint.h>

#define FLASH_BASE 0x08000000u
#define FLASH_SIZE 0x8000u          // 32 KiB
#define FLASH_PAGE_SIZE 0x400u      // 1 KiB
#define CALIBRATION_PAGE 0x08007C00u  // last page: the calibration record
#define SRAM_BASE 0x20000000u
#define SRAM_SIZE 0x1000u           // 4 KiB

// APB1
#define TIMER2_BASE 0x40000000u
#define TIMER3_BASE 0x40000400u
#define I2C1_BASE 0x40005400u
// APB2
#define ADC1_BASE 0x40012400u
#define TIMER1_BASE 0x40012C00u
// AHB1
#define DMA1_BASE 0x40020000u
#define RCC_BASE 0x40021000u
#define FMC_BASE 0x40022000u
// AHB2
#define GPIOA_BASE 0x48000000u
#define GPIOB_BASE 0x48000400u
#define GPIOF_BASE 0x48001400u
// Cortex-M3 system control space
#define SYSTICK_BASE 0xE000E010u
#define SCB_BASE 0xE000ED00u
