// Connects the firmware compiled for the host to a Board: every register
// access of the register layer becomes a bus access that costs a few cycles
// of virtual time, and every busy wait is charged at its length on the chip.
// Computation between accesses is free.
//
// A poll (the same register read again and again while nothing changes) is
// answered from the last reads when the device promised them
// (BusDevice::repeat_read_until): the firmware sees the same values at the
// same times and counts every poll as before, each only costs less host time.
#pragma once

#include <cstdint>

#include "pcb/board.h"
#include "engines/native/host_ram_window.h"
#include "host_port.h"

namespace sim {

class NativePort : public HostPort {
 public:
  // A register access: the load or store with its address formation.
  static constexpr uint64_t kAccessCycles = 4;
  // One delay unit is 16 passes of the volatile count-down loop; a pass is
  // 8 cycles on the Cortex-M3 (load 2, subtract 1, store 1, compare 1, taken
  // branch 3), as the emulated engine charges it: 128 cycles, 2.67 us.
  static constexpr uint64_t kCyclesPerDelayUnit = 128;

  // Attaches itself as the register layer's port for its lifetime.
  explicit NativePort(Board& board);
  ~NativePort() override;
  NativePort(const NativePort&) = delete;
  NativePort& operator=(const NativePort&) = delete;

  // Polls answered from reads the device promised to repeat (on by default).
  void set_repeated_reads(bool on) { repeats_on_ = on; }

  uint32_t read(uint32_t address) override;
  void write(uint32_t address, uint32_t value) override;
  void busy_wait(uint32_t units) override;
  uint32_t ram_address(volatile void* p, uint32_t size) override;

 private:
  // Reads a device promised to repeat: they hold while the board sees no
  // write and no clock event, each until its own cycle.
  struct RepeatedRead {
    uint32_t address = 0;
    uint32_t value = 0;
    uint64_t until = 0;  // 0: empty
  };
  static constexpr uint32_t kRepeatedReads = 4;  // slots, by word address
  bool repeats_hold();

  Board& board_;
  HostRamWindow ram_;
  RepeatedRead repeated_[kRepeatedReads];
  uint64_t repeats_writes_ = 0;
  uint64_t repeats_events_ = 0;
  bool repeats_on_ = true;
};

}  // namespace sim
