// Helpers for tests that run chip images on the emulated engine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pcb/board.h"
#include "board/bus.h"

// A chip image built for the tests (cmake/emulator_images.cmake), or the firmware.
inline std::string chip_image(const std::string& name) { return std::string(CHIP_IMAGE_DIR) + "/" + name + ".elf"; }

// A device the core probe image (tests/chip/core_probe.S) writes to at
// 0x50000000, where the chip has nothing: it records every access with the
// board cycle it happened at.
class ProbeDevice : public sim::BusDevice {
 public:
  static constexpr uint32_t kBase = 0x50000000u;

  struct Access {
    uint32_t offset;
    uint32_t value;
    uint64_t at;
    bool write;
  };

  explicit ProbeDevice(sim::Board& board) : clock_(board.clock) { board.bus.map(kBase, 0x100, *this); }

  const char* name() const override { return "probe"; }
  uint32_t read(uint32_t offset, unsigned) override {
    accesses.push_back(Access{offset, 0, clock_.now(), false});
    return 0;
  }
  void write(uint32_t offset, uint32_t value, unsigned) override {
    accesses.push_back(Access{offset, value, clock_.now(), true});
  }

  // The cycle of the write of `value` to offset 0 (a mark), or UINT64_MAX.
  uint64_t mark(uint32_t value) const {
    for (const Access& a : accesses)
      if (a.write && a.offset == 0 && a.value == value) return a.at;
    return UINT64_MAX;
  }
  // The last value written to `offset`.
  uint32_t last_written(uint32_t offset) const {
    for (auto it = accesses.rbegin(); it != accesses.rend(); ++it)
      if (it->write && it->offset == offset) return it->value;
    return 0xDEADDEADu;
  }

  std::vector<Access> accesses;

 private:
  sim::VirtualClock& clock_;
};

// The board's calibration page with `word` in every word; `writes` are the
// stores that reached it without programming it.
class CalibrationPageStub {
 public:
  CalibrationPageStub(sim::Board& board, uint32_t word) : writes(board.fmc.stray_writes()) {
    sim::FlashController::Page page;
    page.fill(word);
    board.fmc.load_page(page);
  }
  const std::vector<sim::FlashController::StrayWrite>& writes;
};
