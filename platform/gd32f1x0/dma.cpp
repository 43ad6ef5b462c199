#include "dma.h"

void DMA_Init(DMA_Channel_TypeDef* channel, const DMA_InitPara* init) {
  uint32_t ctlr = channel->CTLR;
  ctlr &= ~(DMA_CTLR_DIR | DMA_CTLR_CIRC | DMA_CTLR_PNAGA | DMA_CTLR_MNAGA | DMA_CTLR_PSIZE | DMA_CTLR_MSIZE |
            DMA_CTLR_PRIO | DMA_CTLR_MEMTOMEM);
  ctlr |= init->DMA_DIR | init->DMA_Mode | init->DMA_PeripheralInc | init->DMA_MemoryInc |
          init->DMA_PeripheralDataSize | init->DMA_MemoryDataSize | init->DMA_Priority | init->DMA_MTOM;
  channel->CTLR = ctlr;
  channel->RCNT = init->DMA_BufferSize & 0xFFFFu;
  channel->PBAR = init->DMA_PeripheralBaseAddr;
  channel->MBAR = init->DMA_MemoryBaseAddr;
}

void DMA_Enable(DMA_Channel_TypeDef* channel, TypeState state) {
  if (state != DISABLE) {
    channel->CTLR |= DMA_CTLR_CHEN;
  } else {
    channel->CTLR &= ~DMA_CTLR_CHEN;
  }
}
