#include "drv_clk.h"

#include "rcc.h"

void clk_init(void) {
  RCC_HSEConfig(RCC_HSE_OFF);
  RCC_HSI_Enable(ENABLE);
  while (RCC_GetBitState(RCC_FLAG_HSISTB) == 0) {
  }
  RCC_CK_SYSConfig(RCC_SYSCLKSOURCE_HSI);
  // HSI / 2 = 4 MHz, times 12
  RCC_PLLConfig(RCC_PLLSOURCE_HSI_DIV2, RCC_PLLMUL_12);
  RCC_PLL_Enable(ENABLE);
  while (RCC_GetBitState(RCC_FLAG_PLLSTB) == 0) {
  }
  RCC_CK_SYSConfig(RCC_SYSCLKSOURCE_PLLCLK);
  while ((RCC->GCFGR & RCC_GCFGR_SCSS) != RCC_GCFGR_SCSS_PLL) {
  }
  RCC_AHBConfig(RCC_SYSCLK_DIV1);
  RCC_APB1Config(RCC_APB1AHB_DIV1);
  RCC_APB2Config(RCC_APB2AHB_DIV1);
}
