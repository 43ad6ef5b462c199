// The native engine charges each register access what the chip spends from
// that access to the next in the loop that makes it (NativePort's table).
// Measured here on the exact image: the median gap after each access of the
// core to each register, in board cycles, from power-on into the bound main
// loop, less the busy waits begun in the gap (the native engine charges
// those by their count: delay(n) is n x 128 cycles on both engines). The
// DMA's own accesses (the ADC's data register read, the RAM written) are
// not the core's and are left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "board/board.h"
#include "emulated_fixture.h"
#include "engines/emulated/emulated_engine.h"
#include "engines/native/access_costs.h"
#include "engines/native/native_port.h"
#include "memory_map.h"
#include "world/bayang_transmitter.h"

namespace {

using Key = std::pair<uint32_t, bool>;  // address, is_write

std::map<Key, std::vector<uint64_t>> gaps_on_the_chip() {
  sim::Board board;
  sim::BayangTransmitter transmitter(board.clock, board.air);
  transmitter.set_sticks({0.1, -0.2, 0.0, 0.0});
  transmitter.power_on_at(sim::milliseconds(500));
  sim::EmulatedEngine engine(board, chip_image("firmware"));
  std::map<Key, std::vector<uint64_t>> gaps;
  Key last{};
  uint64_t last_at = 0, waited = 0;
  bool first = true;
  std::optional<sim::ElfSymbol> delay = engine.symbol("_Z5delaym");
  if (!delay) throw std::runtime_error("the image has no delay()");
  engine.on_reaching(delay->address, [&] { waited += engine.reg(UC_ARM_REG_R0) * sim::NativePort::kCyclesPerDelayUnit; });
  board.bus.observe([&](const sim::BusAccess& a) {
    if (a.address < TIMER2_BASE || a.address == ADC1_BASE + 0x4C) return;  // the DMA's
    const uint64_t now = board.clock.now();
    if (!first) gaps[last].push_back(now - last_at - waited);
    first = false;
    last = {a.address, a.is_write};
    last_at = now;
    waited = 0;
  });
  engine.run_until(sim::seconds(4.0));
  return gaps;
}

uint64_t median(std::vector<uint64_t> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

TEST(AccessCosts, EachRegistersChargeIsWhatTheExactImageSpendsOnIt) {
  std::map<Key, std::vector<uint64_t>> gaps = gaps_on_the_chip();
  // Every register accessed often enough for a median to mean something;
  // the rest are charged the default.
  for (const auto& [key, v] : gaps) {
    if (v.size() < sim::access_costs::kFewestMeasured) continue;
    const uint64_t measured = median(v);
    const uint64_t charged = key.second ? sim::access_costs::write_cycles(key.first) : sim::access_costs::read_cycles(key.first);
    std::printf("  0x%08X %-5s %7zu accesses, median gap %5llu cycles, charged %5llu\n", key.first,
                key.second ? "write" : "read", v.size(), static_cast<unsigned long long>(measured),
                static_cast<unsigned long long>(charged));
    EXPECT_EQ(charged, measured) << std::hex << "register 0x" << key.first << (key.second ? " written" : " read");
  }
}
