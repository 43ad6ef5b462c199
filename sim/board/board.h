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
#include "board/timer_model.h"
#include "board/timer_pins.h"
#include "board/virtual_clock.h"
#include "devices/battery_divider.h"
#include "devices/h_bridge.h"
#include "devices/mpu6050.h"
#include "devices/status_leds.h"
#include "devices/xn297.h"
#include "world/radio_air.h"

namespace sim {

class Board {
 public:
  Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  VirtualClock clock;
  Bus bus;

  RccModel rcc{clock};
  // Port A leaves reset with PA13/PA14 as the debug pins (alternate
  // function, SWDIO pulled up, SWCLK pulled down); everything else an input.
  GpioModel gpioa{"GPIOA", GpioReset{.ctlr = 0x28000000, .pud = 0x24000000}};
  GpioModel gpiob{"GPIOB"};
  GpioModel gpiof{"GPIOF"};
  SysTickModel systick{clock};
  ScbModel scb;
  I2cBus i2c_bus{gpiob, 6, 7};  // SCL PB6, SDA PB7
  I2cController i2c1{clock, rcc, i2c_bus};
  FlashController fmc{clock};
  DmaModel dma1{bus};
  AdcModel adc{clock, rcc, dma1};
  TimerModel timer1{"TIMER1", clock, TimerKind::advanced16};
  TimerModel timer2{"TIMER2", clock, TimerKind::general32};
  TimerModel timer3{"TIMER3", clock, TimerKind::general16};
  TimerPins timer_pins{gpioa, gpiob, timer1, timer2, timer3};
  // Motor H-bridges: per motor the PWM inputs of both directions, and the
  // two shared direction inputs.
  HBridges h_bridges{clock, timer_pins,
                     HBridgeWiring{.forward = {{{&gpioa, 9}, {&gpiob, 1}, {&gpioa, 0}, {&gpioa, 2}}},
                                   .reverse = {{{&gpioa, 1}, {&gpioa, 3}, {&gpioa, 10}, {&gpioa, 8}}},
                                   .direction0 = {&gpiof, 1},
                                   .direction1 = {&gpioa, 4}}};

  // Devices on the board.
  StatusLeds leds{clock, gpioa, gpiof};
  static constexpr uint32_t kMotionSensorSeed = 6050;
  Mpu6050 motion_sensor{clock, i2c_bus, kMotionSensorSeed};
  BatteryDivider battery_divider{adc};

  // The radio: the air it listens to, and the transceiver on PB5/PB4/PB3 and PA15.
  RadioAir air{clock};
  Xn297 xn297{clock, gpiob, gpioa, air};
};

}  // namespace sim
