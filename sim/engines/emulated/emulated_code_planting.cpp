// Code planted in the flash while the image runs (a fault: an instruction
// that has become undefined).
#include "engines/emulated/emulated_engine.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#include "engines/emulated/emulated_chip_map.h"
#include "memory_map.h"

namespace sim {

using namespace emulated_chip;

void EmulatedEngine::plant_undefined_instruction(const std::string& function, uint64_t at) {
  std::optional<ElfSymbol> s = image_.symbol(function);
  if (!s || !s->is_function) throw std::runtime_error(image_.path() + ": no function '" + function + "' to plant an undefined instruction in");
  plant_ = PlantedCode{s->address, at};
}

// Between two blocks: the new code goes into the flash, and every
// translation and cost of the old is dropped.
void EmulatedEngine::plant_pending_code() {
  const uint8_t udf[2] = {0x00, 0xDE};  // udf #0
  uint32_t address = std::exchange(plant_, std::nullopt)->address;
  core_.write(address, udf, sizeof udf);
  std::memcpy(flash_.data() + (address - FLASH_BASE), udf, sizeof udf);
  costs_.forget(address);
  check_unicorn(uc_ctl_remove_cache(core_.handle(), address, address + sizeof udf), "dropping the translations of planted code");
}

}  // namespace sim
