// The virtual board: the chip's peripherals and core registers on one bus,
// with the devices wired to their pins (pcb/wiring.h), all driven by one
// virtual clock. Both engines run the firmware against a Board.
#pragma once

#include "board/adc_model.h"
#include "board/bus.h"
#include "board/dma_model.h"
#include "board/flash_controller.h"
#include "board/gpio_model.h"
#include "board/i2c_bus.h"
#include "board/i2c_controller.h"
#include "board/radio_air.h"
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
#include "pcb/wiring.h"

namespace sim {

// The transceiver reads its control lines from one port, the sensor's bus its two lines from one port.
static_assert(wiring::kRadioSck.port == wiring::kRadioCsn.port && wiring::kRadioMosi.port == wiring::kRadioCsn.port);
static_assert(wiring::kI2cSda.port == wiring::kI2cScl.port);

class Board {
 public:
  Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  // The port a line of the wiring is on, and the line as a device sees it.
  GpioModel& port(wiring::Port p) { return p == wiring::Port::a ? gpioa : p == wiring::Port::b ? gpiob : gpiof; }
  BoardPin pin(wiring::Pin p) { return BoardPin{&port(p.port), p.number}; }
  std::array<BoardPin, 4> pins(const std::array<wiring::Pin, 4>& p) { return {pin(p[0]), pin(p[1]), pin(p[2]), pin(p[3])}; }
  // The resolved level of a line.
  bool level(wiring::Pin p) { return port(p.port).level(p.number); }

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
  I2cBus i2c_bus{port(wiring::kI2cScl.port), wiring::kI2cScl.number, wiring::kI2cSda.number};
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
                     HBridgeWiring{.forward = pins(wiring::kMotorForward),
                                   .reverse = pins(wiring::kMotorReverse),
                                   .direction0 = pin(wiring::kDirection0),
                                   .direction1 = pin(wiring::kDirection1)}};

  // Devices on the board.
  StatusLeds leds{clock, pin(wiring::kLed1), pin(wiring::kLed2)};
  static constexpr uint32_t kMotionSensorSeed = 6050;
  Mpu6050 motion_sensor{clock, i2c_bus, kMotionSensorSeed};
  BatteryDivider battery_divider{adc, wiring::kBatteryAdcInput};

  // The radio: the air it listens to, and the transceiver.
  RadioAir air{clock};
  Xn297 xn297{clock, port(wiring::kRadioCsn.port), port(wiring::kRadioMiso.port),
              Xn297::Pins{wiring::kRadioCsn.number, wiring::kRadioSck.number, wiring::kRadioMosi.number,
                          wiring::kRadioMiso.number},
              air};
};

}  // namespace sim
