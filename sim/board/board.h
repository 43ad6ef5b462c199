// The virtual board: the chip's peripherals and core registers on one bus,
// with the devices wired to their pins, all driven by one virtual clock.
// Both engines run the firmware against a Board.
#pragma once

#include "board/adc_model.h"
#include "board/bus.h"
#include "board/dma_model.h"
#include "board/flash_controller.h"
#include "board/gpio_model.h"
#include "board/i2c_bus.h"
#include "board/i2c_controller.h"
#include "board/rcc_model.h"
#include "board/scb_model.h"
#include "board/systick_model.h"
#include "board/virtual_clock.h"
#include "devices/battery.h"
#include "devices/mpu6050.h"
#include "devices/status_leds.h"

namespace sim {

class Board {
 public:
  Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  VirtualClock clock;
  Bus bus;

  RccModel rcc{clock};
  GpioModel gpioa{"GPIOA"};
  GpioModel gpiob{"GPIOB"};
  GpioModel gpiof{"GPIOF"};
  SysTickModel systick{clock};
  ScbModel scb;
  I2cBus i2c_bus{gpiob, 6, 7};  // SCL PB6, SDA PB7
  I2cController i2c1{clock, rcc, i2c_bus};
  FlashController fmc{clock};
  DmaModel dma1{rcc, bus};
  AdcModel adc{clock, rcc, dma1};

  // Devices on the board.
  StatusLeds leds{clock, gpioa, gpiof};
  static constexpr uint32_t kMotionSensorSeed = 6050;
  Mpu6050 motion_sensor{clock, i2c_bus, kMotionSensorSeed};
  Battery battery{adc};
};

}  // namespace sim
