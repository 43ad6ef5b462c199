// What one register access costs on the native engine, in board cycles: what
// the chip spends from that access to the next one in the loop that makes
// it, the loop's own instructions included, measured per register on the
// exact image (tests/system/access_costs_test.cpp checks the figures against
// it). So a poll loop goes round in the same board time on both engines, and
// a poll budget (the I2C driver's, the SPI's) runs out at the same moment.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim::access_costs {

// A register accessed fewer times than this from power-on into the loop is
// charged the default.
inline constexpr size_t kFewestMeasured = 100;

uint64_t read_cycles(uint32_t address);
uint64_t write_cycles(uint32_t address);

}  // namespace sim::access_costs
