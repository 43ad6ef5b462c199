// Every line of the board between the chip and the devices on it: which pin
// of which port each one reaches, named once. The board composition wires
// the devices from these; tests that watch or drive a line use them too.
#pragma once

#include <array>

namespace sim::wiring {

enum class Port { a, b, f };

struct Pin {
  Port port;
  int number;
};

// Status LEDs: LED 1 between the supply and PA6 (lit while PA6 drives low),
// LED 2 between PF0 and ground (lit while PF0 drives high).
constexpr Pin kLed1{Port::a, 6};
constexpr Pin kLed2{Port::f, 0};

// The motion sensor's I2C bus.
constexpr Pin kI2cScl{Port::b, 6};
constexpr Pin kI2cSda{Port::b, 7};

// The radio transceiver's three-wire SPI, bit-banged by the firmware: chip
// select, clock and data out on port B, data in on PA15.
constexpr Pin kRadioCsn{Port::b, 5};
constexpr Pin kRadioSck{Port::b, 4};
constexpr Pin kRadioMosi{Port::b, 3};
constexpr Pin kRadioMiso{Port::a, 15};

// The motor H-bridges: per motor (0 left-front, 1 left-back, 2 right-front,
// 3 right-back) the PWM input of each direction, and the two direction inputs
// the four bridges share.
constexpr std::array<Pin, 4> kMotorForward{{{Port::a, 9}, {Port::b, 1}, {Port::a, 0}, {Port::a, 2}}};
constexpr std::array<Pin, 4> kMotorReverse{{{Port::a, 1}, {Port::a, 3}, {Port::a, 10}, {Port::a, 8}}};
constexpr Pin kDirection0{Port::f, 1};
constexpr Pin kDirection1{Port::a, 4};

// The battery's divider on PA5, ADC input 5.
constexpr Pin kBatterySense{Port::a, 5};
constexpr int kBatteryAdcInput = 5;

}  // namespace sim::wiring
