#include "config.h"
#include "drv_clk.h"
#include "drv_gpio.h"
#include "drv_time.h"
#include "led.h"
#include "main.h"

float looptime;
uint32_t lastlooptime;
int ledcommand;

// Bring-up only: clock, pins and time base, then the unbound LED pattern.
int main(void) {
  clk_init();
  gpio_init();
  time_init();
  while (1) {
    ledflash(100000, 12);
  }
}
