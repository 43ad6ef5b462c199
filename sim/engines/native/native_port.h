// Connects the firmware compiled for the host to a Board: every register
// access of the register layer becomes a bus access that costs virtual time,
// and every busy wait is charged at its length on the chip. Computation
// between accesses is free. An access costs, by the port's charging:
//   chip  (the native engine) what the chip spends from that access to the
//         next in the loop that makes it (access_costs.h), after the access,
//         so that poll loops go round as on the chip;
//   flat  (tests that drive firmware functions directly) kFlatAccessCycles
//         before the access, a figure a test can count with.
//
// A poll (the same register read again and again while nothing changes) is
// answered from the last reads when the device promised them
// (board/repeated_reads.h): the firmware sees the same values at the same
// times and counts every poll as before, each only costs less host time.
#pragma once

#include <array>
#include <cstdint>

#include "board/repeated_reads.h"
#include "pcb/board.h"
#include "engines/native/host_ram_window.h"
#include "host_port.h"

namespace sim {

class NativePort : public HostPort {
 public:
  enum class Charging { chip, flat };
  // A register access under flat charging: the load or store with its address formation.
  static constexpr uint64_t kFlatAccessCycles = 4;
  // One delay unit is 16 passes of the volatile count-down loop; a pass is
  // 8 cycles on the Cortex-M3 (load 2, subtract 1, store 1, compare 1, taken
  // branch 3), as the emulated engine charges it: 128 cycles, 2.67 us.
  static constexpr uint64_t kCyclesPerDelayUnit = 128;

  // Attaches itself as the register layer's port for its lifetime; the port
  // attached before it is attached again when it goes.
  explicit NativePort(Board& board, Charging charging = Charging::flat);
  ~NativePort() override;
  NativePort(const NativePort&) = delete;
  NativePort& operator=(const NativePort&) = delete;

  // Polls answered from reads the device promised to repeat (on by default).
  void set_repeated_reads(bool on) { reads_.set_enabled(on); }
  // Busy waits charged without their count-down running on the host (on by default).
  void set_delay_skip(bool on) { skip_delays_ = on; }

  // Inline: a poll spins on it. A kept read whose cost is at hand, charged
  // before the next event, is answered without a call; everything else
  // takes the full way.
  uint32_t read(uint32_t address) override {
    const KeptCost& k = kept_costs_[RepeatedReads::slot_of(address)];
    uint32_t value;
    if (k.key == (address | (uint64_t{1} << 32)) && reads_.answer(address, 4, value) &&
        board_.clock.advance_before_next_event(k.cycles))
      return value;
    return read_through(address);
  }
  void write(uint32_t address, uint32_t value) override;
  bool busy_wait(uint32_t units) override;
  uint32_t ram_address(volatile void* p, uint32_t size) override;

 private:
  // The costs of one register (access_costs.h), kept by its address: the
  // table's lookup is a probe of a hash, done once per register instead of
  // once per access.
  struct Costs {
    uint64_t key = 0;  // the address with bit 32 set; 0: empty
    uint64_t read = 0, write = 0;
  };
  const Costs& costs_of(uint32_t address) {
    const Costs& c = costs_[cost_slot(address)];
    if (c.key == (address | (uint64_t{1} << 32))) return c;
    return look_up_costs(address);
  }
  const Costs& look_up_costs(uint32_t address);
  uint32_t read_through(uint32_t address);
  // The read cost of the register last read through in each of the kept
  // reads' slots (chip charging only), for the inline answer.
  struct KeptCost {
    uint64_t key = 0;  // the address with bit 32 set; 0: empty
    uint64_t cycles = 0;
  };
  std::array<KeptCost, RepeatedReads::kSlots> kept_costs_{};
  // No two of the registers the loop reaches share a slot by this hash.
  static size_t cost_slot(uint32_t address) { return ((address >> 2) ^ (address >> 8) ^ (address >> 20)) & 255u; }

  Board& board_;
  HostRamWindow ram_;
  RepeatedReads reads_;
  bool skip_delays_ = true;
  Charging charging_;
  HostPort* previous_;  // attached again when this port goes
  std::array<Costs, 256> costs_{};
};

}  // namespace sim
