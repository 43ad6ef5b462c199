#include "drv_fmc1.h"

#include "fmc.h"
#include "memory_map.h"
#include "reg.h"

#define FMC_READY_POLLS 4000

// A wait that runs out before the controller is done leaves the operation
// running; the next erase or program waits for it before it starts.
int fmc_erasepage(void) {
  FMC_Unlock();
  FMC_ClearBitState(FMC_FLAG_EOP | FMC_FLAG_WERR | FMC_FLAG_PERR);
  FMC_State test = FMC_ErasePage(CALIBRATION_PAGE);
  FMC_WaitReady(FMC_READY_POLLS);
  FMC_Lock();
  return test == FMC_WRPERR ? 1 : 0;
}

int fmc_write(unsigned int address, int data) {
  FMC_Unlock();
  FMC_ClearBitState(FMC_FLAG_EOP | FMC_FLAG_WERR | FMC_FLAG_PERR);
  FMC_State test = FMC_ProgramWord(CALIBRATION_PAGE + 4u * address, static_cast<uint32_t>(data));
  FMC_WaitReady(FMC_READY_POLLS);
  FMC_Lock();
  return test == FMC_WRPERR ? 1 : 0;
}

int fmc_read(unsigned int address) {
  return static_cast<int>(memory_read_word(CALIBRATION_PAGE + 4u * address));
}
