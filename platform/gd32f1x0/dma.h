// DMA controller: register block with its seven channels and the operations the firmware calls.
#pragma once

#include "memory_map.h"
#include "reg.h"
#include "types.h"

struct DMA_Channel_TypeDef {
  Reg32 CTLR;  // control: enable, direction, circular, increments, sizes, priority
  Reg32 RCNT;  // transfers remaining
  Reg32 PBAR;  // peripheral address
  Reg32 MBAR;  // memory address
  Reg32 RESERVED;
};

struct DMA_TypeDef {
  Reg32 IFR;  // 0x00 interrupt flags, four per channel (read only)
  Reg32 ICR;  // 0x04 flag clear (write only)
  DMA_Channel_TypeDef CHANNEL[7];  // 0x08 + 0x14 x (n - 1)
};
static_assert(sizeof(DMA_Channel_TypeDef) == 20, "a channel's registers are 0x14 apart");
#define DMA1 PERIPH(DMA_TypeDef, DMA1_BASE)
#define DMA1_CHANNEL1 (&DMA1->CHANNEL[0])

// CTLR
#define DMA_CTLR_CHEN (1u << 0)
#define DMA_CTLR_DIR (1u << 4)  // memory to peripheral
#define DMA_CTLR_CIRC (1u << 5)
#define DMA_CTLR_PNAGA (1u << 6)  // peripheral address increments
#define DMA_CTLR_MNAGA (1u << 7)  // memory address increments
#define DMA_CTLR_PSIZE (3u << 8)
#define DMA_CTLR_MSIZE (3u << 10)
#define DMA_CTLR_PRIO (3u << 12)
#define DMA_CTLR_MEMTOMEM (1u << 14)

#define DMA_DIR_PERIPHERALSRC 0u
#define DMA_DIR_PERIPHERALDST DMA_CTLR_DIR
#define DMA_PERIPHERALINC_DISABLE 0u
#define DMA_PERIPHERALINC_ENABLE DMA_CTLR_PNAGA
#define DMA_MEMORYINC_DISABLE 0u
#define DMA_MEMORYINC_ENABLE DMA_CTLR_MNAGA
#define DMA_PERIPHERALDATASIZE_BYTE (0u << 8)
#define DMA_PERIPHERALDATASIZE_HALFWORD (1u << 8)
#define DMA_PERIPHERALDATASIZE_WORD (2u << 8)
#define DMA_MEMORYDATASIZE_BYTE (0u << 10)
#define DMA_MEMORYDATASIZE_HALFWORD (1u << 10)
#define DMA_MEMORYDATASIZE_WORD (2u << 10)
#define DMA_MODE_NORMAL 0u
#define DMA_MODE_CIRCULAR DMA_CTLR_CIRC
#define DMA_PRIORITY_LOW (0u << 12)
#define DMA_PRIORITY_MEDIUM (1u << 12)
#define DMA_PRIORITY_HIGH (2u << 12)
#define DMA_PRIORITY_VERYHIGH (3u << 12)
#define DMA_MEMTOMEM_DISABLE 0u
#define DMA_MEMTOMEM_ENABLE DMA_CTLR_MEMTOMEM

struct DMA_InitPara {
  uint32_t DMA_PeripheralBaseAddr;
  uint32_t DMA_MemoryBaseAddr;
  uint32_t DMA_DIR;
  uint32_t DMA_BufferSize;
  uint32_t DMA_PeripheralInc;
  uint32_t DMA_MemoryInc;
  uint32_t DMA_PeripheralDataSize;
  uint32_t DMA_MemoryDataSize;
  uint32_t DMA_Mode;
  uint32_t DMA_Priority;
  uint32_t DMA_MTOM;
};

void DMA_Init(DMA_Channel_TypeDef* channel, const DMA_InitPara* init);
void DMA_Enable(DMA_Channel_TypeDef* channel, TypeState state);
