// Flash memory controller (FMC): register block and the erase and program
// operations the firmware calls.
#pragma once

#include "memory_map.h"
#include "reg.h"
#include "types.h"

struct FMC_TypeDef {
  Reg32 WCR;     // 0x00 wait states
  Reg32 UKEYR;   // 0x04 unlock key (write only)
  Reg32 OBKEYR;  // 0x08 option byte unlock key (write only)
  Reg32 CSR;     // 0x0C status: busy and the end/error flags (write 1 to clear)
  Reg32 CMR;     // 0x10 command: program, page erase, start, lock
  Reg32 AR;      // 0x14 address of the page to erase
  Reg32 RESERVED0;  // 0x18
  Reg32 OPTR;    // 0x1C option bytes as loaded
  Reg32 WPR;     // 0x20 write protection, one bit per four pages (0 = protected)
};
#define FMC PERIPH(FMC_TypeDef, FMC_BASE)

#define FMC_KEY1 0x45670123u
#define FMC_KEY2 0xCDEF89ABu

// CSR
#define FMC_CSR_BUSY (1u << 0)
#define FMC_CSR_PGEF (1u << 2)  // programming error: the word was not erased
#define FMC_CSR_WPEF (1u << 4)  // write-protection error
#define FMC_CSR_ENDF (1u << 5)  // end of operation
// CMR
#define FMC_CMR_PG (1u << 0)     // program words
#define FMC_CMR_PE (1u << 1)     // erase the page at AR
#define FMC_CMR_ME (1u << 2)     // mass erase
#define FMC_CMR_START (1u << 6)  // start the erase
#define FMC_CMR_LK (1u << 7)     // locked until the key sequence

#define FMC_FLAG_BSY FMC_CSR_BUSY
#define FMC_FLAG_PERR FMC_CSR_PGEF
#define FMC_FLAG_WERR FMC_CSR_WPEF
#define FMC_FLAG_EOP FMC_CSR_ENDF

enum FMC_State { FMC_READY = 0, FMC_BSY = 1, FMC_WRPERR = 2, FMC_PGERR = 3, FMC_TIMEOUT_ERR = 4 };

void FMC_Unlock(void);
void FMC_Lock(void);
void FMC_ClearBitState(uint32_t flags);
FMC_State FMC_GetState(void);
// Polls the controller until it is no longer busy, at most `polls` times.
// Returns its state, or FMC_TIMEOUT_ERR when it was still busy.
FMC_State FMC_WaitReady(uint32_t polls);
// Start an erase or a program and return the state right after the start:
// FMC_BSY while it runs, or the error the controller flagged at once.
FMC_State FMC_ErasePage(uint32_t page_address);
FMC_State FMC_ProgramWord(uint32_t address, uint32_t data);
