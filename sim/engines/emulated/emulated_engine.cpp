#include "engines/emulated/emulated_engine.h"

#include <memory>
#include <stdexcept>

#include "engines/emulated/elf_firmware_view.h"
#include "engines/emulated/emulated_chip_map.h"
#include "memory_map.h"

namespace sim {

using namespace emulated_chip;

EmulatedEngine::EmulatedEngine(Board& board, const std::string& elf_path)
    : board_(board),
      image_(elf_path),
      flash_(image_.flash()),
      ram_(core_, SRAM_BASE),
      costs_(flash_, FLASH_BASE),
      stack_(SRAM_BASE, SRAM_BASE + SRAM_SIZE),
      delay_loop_(find_delay_loop(image_)),
      io_regions_{{this, CALIBRATION_PAGE}, {this, kPeripheralBase}, {this, kCoreBase}},
      reads_(board.bus, board.clock) {
  uint32_t initial_sp = word_at(image_.flash(), 0);
  uint32_t top = image_.symbol("_stack_top") ? image_.symbol("_stack_top")->address : initial_sp;
  uint32_t bottom = image_.symbol("_stack_bottom") ? image_.symbol("_stack_bottom")->address : top - kStackBytes;
  if (bottom < SRAM_BASE || top > SRAM_BASE + SRAM_SIZE || bottom >= top || bottom % 4 != 0 || top % 4 != 0)
    throw std::runtime_error(elf_path + ": the stack " + hex(bottom) + ".." + hex(top) + " is not in RAM");
  stack_ = StackWatch(bottom, top);
  skip_delays_ = delay_loop_.has_value();
  short_sessions_.assign(flash_.size() / 2, 0);

  core_.map_memory(FLASH_BASE, CALIBRATION_PAGE - FLASH_BASE, UC_PROT_READ | UC_PROT_EXEC, "mapping the flash");
  core_.write(FLASH_BASE, image_.flash().data(), image_.flash().size());
  core_.map_io(CALIBRATION_PAGE, FLASH_SIZE - (CALIBRATION_PAGE - FLASH_BASE), on_io_read, on_io_write, &io_regions_[0],
               "mapping the calibration page");
  static_assert(EmulatedRam::kBytes == SRAM_SIZE, "the emulated RAM is the chip's");
  core_.map_io(kPeripheralBase, kPeripheralSize, on_io_read, on_io_write, &io_regions_[1], "mapping the peripherals");
  core_.map_io(kCoreBase, kCoreSize, on_io_read, on_io_write, &io_regions_[2], "mapping the core's registers");

  uc_hook hook;
  check_unicorn(uc_hook_add(core_.handle(), &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(on_block), this, 1, 0),
                "adding the block hook");
  check_unicorn(uc_hook_add(core_.handle(), &hook, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(on_invalid_memory), this, 1, 0),
                "adding the memory fault hook");
  // No exit address: the core runs until the engine stops it.
  check_unicorn(uc_ctl_exits_enable(core_.handle()), "disabling the exit address");

  board_.bus.map(SRAM_BASE, SRAM_SIZE, ram_);
  view_ = std::make_unique<ElfFirmwareView>(image_, [this](uint32_t a, uint32_t n) { return read_memory(a, n); });
  reset();
}

EmulatedEngine::~EmulatedEngine() = default;

FirmwareView& EmulatedEngine::firmware() { return *view_; }

// The state the core leaves reset in: SP and PC from the vector table, Thumb
// state, thread mode; RAM cleared and the stack painted.
void EmulatedEngine::reset() {
  std::memset(ram_.at(SRAM_BASE, SRAM_SIZE), 0, SRAM_SIZE);
  stack_.paint(core_);
  uint32_t initial_sp = word_at(image_.flash(), 0), reset_vector = word_at(image_.flash(), 4);
  if (!(reset_vector & 1u)) throw std::runtime_error(image_.path() + ": the reset vector " + hex(reset_vector) + " is not a Thumb address");
  core_.set_reg(UC_ARM_REG_SP, initial_sp);
  core_.set_reg(UC_ARM_REG_XPSR, kThumbBit);
  core_.set_reg(UC_ARM_REG_PC, reset_vector);
}

std::vector<uint8_t> EmulatedEngine::read_memory(uint32_t address, uint32_t size) const {
  auto within = [&](uint32_t base, uint32_t length) { return address >= base && size <= length && address - base <= length - size; };
  if (!within(FLASH_BASE, CALIBRATION_PAGE - FLASH_BASE) && !within(SRAM_BASE, SRAM_SIZE))
    throw std::out_of_range("emulated chip: no flash or RAM at " + hex(address) + " (" + std::to_string(size) + " bytes)");
  std::vector<uint8_t> bytes(size);
  core_.read(address, bytes.data(), size);
  return bytes;
}

void EmulatedEngine::start_firmware_clock_at(uint32_t us) {
  std::optional<ElfSymbol> entry = image_.symbol("main"), ticks = image_.symbol("globalticks");
  if (!entry || !ticks || ticks->address < SRAM_BASE || ticks->address - SRAM_BASE > SRAM_SIZE - 4)
    throw std::runtime_error(image_.path() + ": no main and no globalticks in RAM to start the firmware's clock from");
  uint32_t address = ticks->address;
  on_reaching(entry->address, [this, address, us] { core_.write(address, &us, sizeof us); });
}

void EmulatedEngine::set_global_at_start(const std::string& symbol, const std::vector<uint8_t>& bytes) {
  std::optional<ElfSymbol> entry = image_.symbol("main"), global = image_.symbol(symbol);
  if (!entry || !global || global->is_function || global->address < SRAM_BASE || global->size != bytes.size() ||
      global->address - SRAM_BASE > SRAM_SIZE - bytes.size())
    throw std::runtime_error(image_.path() + ": no main, or no global '" + symbol + "' of " + std::to_string(bytes.size()) +
                             " bytes in RAM");
  uint32_t address = global->address;
  on_reaching(entry->address, [this, address, bytes] { core_.write(address, bytes.data(), bytes.size()); });
}

}  // namespace sim
