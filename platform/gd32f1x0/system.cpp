#include "system.h"

#include "rcc.h"

namespace {
// How long start-up waits for an oscillator before going on without it.
constexpr uint32_t kStartupPolls = 0x5000;

bool wait_for(uint32_t flag) {
  for (uint32_t i = 0; i < kStartupPolls; ++i) {
    if (RCC_GetBitState(flag) != 0) return true;
  }
  return false;
}
}  // namespace

// 48 MHz from the internal 8 MHz oscillator: HSI / 2 x 12. The board has no
// crystal. If the PLL does not lock the chip stays on the HSI and the
// firmware's own clock set-up decides what happens.
void Set_SysClockTo48(void) {
  RCC_HSI_Enable(ENABLE);
  if (!wait_for(RCC_FLAG_HSISTB)) return;
  RCC_AHBConfig(RCC_SYSCLK_DIV1);
  RCC_APB1Config(RCC_APB1AHB_DIV1);
  RCC_APB2Config(RCC_APB2AHB_DIV1);
  RCC_PLLConfig(RCC_PLLSOURCE_HSI_DIV2, RCC_PLLMUL_12);
  RCC_PLL_Enable(ENABLE);
  if (!wait_for(RCC_FLAG_PLLSTB)) return;
  RCC_CK_SYSConfig(RCC_SYSCLKSOURCE_PLLCLK);
  for (uint32_t i = 0; i < kStartupPolls; ++i) {
    if (RCC_GetCK_SYSSource() == RCC_GCFGR_SCSS_PLL) return;
  }
}

extern "C" void System_Init(void) {
  RCC_DeInit();
  Set_SysClockTo48();
}
