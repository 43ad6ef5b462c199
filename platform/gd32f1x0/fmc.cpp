#include "fmc.h"

namespace {
// How long an operation waits for the one before it to finish before it starts.
// A page erase takes tens of milliseconds; this covers it with room to spare.
constexpr uint32_t kPreviousOperationPolls = 0x00100000u;

// Waits for an operation still running (the caller's own wait may have run
// out before a page erase finished), then selects the mode for the next one.
bool ready_for(uint32_t mode) {
  if (FMC_WaitReady(kPreviousOperationPolls) == FMC_TIMEOUT_ERR) return false;
  FMC->CMR = (FMC->CMR & ~(FMC_CMR_PG | FMC_CMR_PE | FMC_CMR_ME)) | mode;
  return true;
}
}  // namespace

void FMC_Unlock(void) {
  if ((FMC->CMR & FMC_CMR_LK) != 0) {
    FMC->UKEYR = FMC_KEY1;
    FMC->UKEYR = FMC_KEY2;
  }
}

void FMC_Lock(void) { FMC->CMR |= FMC_CMR_LK; }

void FMC_ClearBitState(uint32_t flags) { FMC->CSR = flags; }

FMC_State FMC_GetState(void) {
  uint32_t csr = FMC->CSR;
  if ((csr & FMC_CSR_BUSY) != 0) return FMC_BSY;
  if ((csr & FMC_CSR_WPEF) != 0) return FMC_WRPERR;
  if ((csr & FMC_CSR_PGEF) != 0) return FMC_PGERR;
  return FMC_READY;
}

// When the polls run out first the operation goes on in the controller: the
// caller sees FMC_TIMEOUT_ERR, and the next erase or program waits for the
// busy flag to clear before it starts its own operation.
FMC_State FMC_WaitReady(uint32_t polls) {
  FMC_State state = FMC_GetState();
  while (state == FMC_BSY && polls != 0) {
    state = FMC_GetState();
    polls--;
  }
  return state == FMC_BSY ? FMC_TIMEOUT_ERR : state;
}

FMC_State FMC_ErasePage(uint32_t page_address) {
  if (!ready_for(FMC_CMR_PE)) return FMC_TIMEOUT_ERR;
  FMC->AR = page_address;
  FMC->CMR |= FMC_CMR_START;
  return FMC_GetState();
}

// With programming selected, a word store to a flash address programs it.
FMC_State FMC_ProgramWord(uint32_t address, uint32_t data) {
  if (!ready_for(FMC_CMR_PG)) return FMC_TIMEOUT_ERR;
  memory_write_word(address, data);
  return FMC_GetState();
}
