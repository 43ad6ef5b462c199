#include "main.h"

#include "config.h"
#include "control.h"
#include "defines.h"
#include "drv_adc.h"
#include "drv_clk.h"
#include "drv_gpio.h"
#include "drv_i2c.h"
#include "drv_pwm.h"
#include "drv_spi.h"
#include "drv_time.h"
#include "flash.h"
#include "imu.h"
#include "led.h"
#include "rcc.h"
#include "rx_bayang_protocol.h"
#include "sixaxis.h"
#include "util.h"

float looptime;
uint32_t maintime;
uint32_t lastlooptime;
int lowbatt;
int ledcommand;
uint32_t ledcommandtime;

int main(void) {
  clk_init();
  gpio_init();
  i2c_init();
  spi_init();
  pwm_init();

  bridge_sequencer(1);

  pwm_set(0, 0);
  pwm_set(2, 0);
  pwm_set(1, 0);
  pwm_set(3, 0);

  time_init();

  if (RCC_GetCK_SYSSource() != 8) failloop(5);

  sixaxis_init();
  if (sixaxis_check() == 0) failloop(4);

  adc_init();
  rx_init();

  // battery: the mean of 64 readings seeds the filter
  float vbattfilt = 0.0f;
  for (int i = 0; i < 64; i++) vbattfilt += adc_read(1);
  vbattfilt *= 0.015625f;
  if (vbattfilt < 3.3f) failloop(2);

  loadcal();
  gyro_cal();
  imu_init();

  // any failed transaction so far: the bus is not fit to fly on
  if (liberror != 0) failloop(7);

  lastlooptime = gettime();
  checkrx();

  float thrfilt = 0.0f;
  while (1) {
    maintime = gettime();
    looptime = static_cast<float>(maintime - lastlooptime);
    if (looptime == 0.0f) looptime = 1.0f;
    looptime = looptime * 1e-6f;
    if (looptime > 0.02f) failloop(3);
    lastlooptime = maintime;

    if (liberror > 20) failloop(8);

    sixaxis_read();
    control();

    float battadc = adc_read(1);
    lpf(&thrfilt, thrsum, 0.9968f);
    lpf(&vbattfilt, battadc, 0.9968f);

    // the sag under load is not by itself a low battery: 0.6 V per unit of mean motor command
    if (vbattfilt + 0.6f * thrfilt < 3.4f) {
      lowbatt = 1;
    } else {
      lowbatt = 0;
    }

    if (rxmode != 0) {
      if (failsafe) {
        if (lowbatt) {
          ledflash(500000, 8);
        } else {
          ledflash(500000, 15);
        }
      } else if (lowbatt) {
        ledflash(500000, 8);
      } else if (ledcommand) {
        // acknowledgement: 500 ms of fast flashing from the first pass it is shown
        if (ledcommandtime == 0) ledcommandtime = gettime();
        if (gettime() - ledcommandtime > 500000) {
          ledcommand = 0;
          ledcommandtime = 0;
        }
        ledflash(100000, 8);
      } else {
        ledon(255);
      }
    } else {
      ledflash(100000 + 500000 * lowbatt, 12);
    }

    checkrx();

    while ((gettime() - maintime) < LOOPTIME) delay(10);
  }
}
