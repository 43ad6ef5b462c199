// The virtual board: the chip's peripherals and core registers on one bus,
// with the devices wired to their pins, all driven by one virtual clock.
// Both engines run the firmware against a Board.
#pragma once

#include "board/bus.h"
#include "board/gpio_model.h"
#include "board/rcc_model.h"
#include "board/scb_model.h"
#include "board/systick_model.h"
#include "board/timer_model.h"
#include "board/timer_pins.h"
#include "board/virtual_clock.h"
#include "devices/h_bridge.h"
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
  GpioModel gpioa{"GPIOA"};
  GpioModel gpiob{"GPIOB"};
  GpioModel gpiof{"GPIOF"};
  SysTickModel systick{clock};
  ScbModel scb;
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

  // The radio: the air it listens to, and the transceiver on PB5/PB4/PB3 and PA15.
  RadioAir air{clock};
  Xn297 xn297{clock, gpiob, gpioa, air};
};

}  // namespace sim
