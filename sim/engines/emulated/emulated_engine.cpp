#include "engines/emulated/emulated_engine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "engines/emulated/cortex_m3_timing.h"
#include "engines/emulated/elf_firmware_view.h"
#include "engines/emulated/exception_frame.h"
#include "engines/emulated/thumb_stepper.h"
#include "memory_map.h"

namespace sim {

namespace {

constexpr uint32_t kPeripheralBase = 0x40000000u, kPeripheralSize = 0x20000000u;
constexpr uint32_t kCoreBase = 0xE0000000u, kCoreSize = 0x00100000u;
constexpr uint32_t kStackBytes = 1024;
constexpr uint32_t kFlagsMask = 0xF0000000u;  // N Z C V
constexpr uint32_t kThumbBit = 1u << 24;

std::string hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

uint32_t word_at(const std::vector<uint8_t>& bytes, uint32_t offset) {
  uint32_t v;
  std::memcpy(&v, bytes.data() + offset, 4);
  return v;
}

}  // namespace

std::string Fault::describe() const {
  std::string what;
  switch (kind) {
    case Kind::undefined_instruction: what = "undefined instruction"; break;
    case Kind::unmapped_fetch: what = "instruction fetch from " + hex(address) + ", outside the memory map"; break;
    case Kind::unmapped_read: what = "read from " + hex(address) + ", outside the memory map"; break;
    case Kind::unmapped_write: what = "write to " + hex(address) + ", outside the memory map"; break;
    case Kind::flash_write: what = "plain store to flash at " + hex(address); break;
    case Kind::bus_error: what = "bus error: " + detail; break;
  }
  char when[48];
  std::snprintf(when, sizeof when, " at pc %s", hex(pc).c_str());
  std::string where = function.empty() ? "" : " in " + function;
  char time[32];
  std::snprintf(time, sizeof time, ", %.6f s", to_seconds(at));
  return what + when + where + time;
}

EmulatedEngine::EmulatedEngine(Board& board, const std::string& elf_path)
    : board_(board),
      image_(elf_path),
      flash_(image_.flash()),
      ram_(core_, SRAM_BASE),
      costs_(flash_, FLASH_BASE),
      stack_(SRAM_BASE, SRAM_BASE + SRAM_SIZE),
      delay_loop_(find_delay_loop(image_)),
      io_regions_{{this, CALIBRATION_PAGE}, {this, kPeripheralBase}, {this, kCoreBase}} {
  uint32_t initial_sp = word_at(image_.flash(), 0);
  uint32_t top = image_.symbol("_stack_top") ? image_.symbol("_stack_top")->address : initial_sp;
  uint32_t bottom = image_.symbol("_stack_bottom") ? image_.symbol("_stack_bottom")->address : top - kStackBytes;
  if (bottom < SRAM_BASE || top > SRAM_BASE + SRAM_SIZE || bottom >= top || bottom % 4 != 0 || top % 4 != 0)
    throw std::runtime_error(elf_path + ": the stack " + hex(bottom) + ".." + hex(top) + " is not in RAM");
  stack_ = StackWatch(bottom, top);
  skip_delays_ = delay_loop_.has_value();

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

void EmulatedEngine::on_reaching(uint32_t address, std::function<void()> action) {
  Reach& reach = reaches_.emplace_back(Reach{this, std::move(action)});
  reach_addresses_.insert(std::upper_bound(reach_addresses_.begin(), reach_addresses_.end(), address), address);
  uc_hook hook;
  // cppcheck-suppress [danglingTemporaryLifetime, danglingTempReference] ; reach is the deque's own new element
  check_unicorn(uc_hook_add(core_.handle(), &hook, UC_HOOK_CODE, reinterpret_cast<void*>(on_reached), &reach, address,
                            address),
                "adding a code hook");
}

void EmulatedEngine::on_reached(uc_engine*, uint64_t, uint32_t, void* reach) {
  auto* r = static_cast<Reach*>(reach);
  if (r->engine->stopping_) return;  // the instruction will not run
  try {
    r->action();
  } catch (...) {
    r->engine->stop(std::current_exception());
  }
}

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

// ---- running ---------------------------------------------------------------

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

StopReason EmulatedEngine::run_until(uint64_t cycle) {
  auto started = std::chrono::steady_clock::now();
  uint64_t first_cycle = board_.clock.now();
  auto account = [&] {
    counters_.host_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    counters_.cycles += board_.clock.now() - first_cycle;
  };
  try {
    while (true) {
      if (locked_up_) {
        account();
        if (board_.clock.now() < cycle) board_.clock.advance_to(cycle);  // the board goes on without the core
        return StopReason::lockup;
      }
      if (plant_ && board_.clock.now() >= plant_->at) plant_pending_code();
      if (board_.clock.now() >= cycle) {
        account();
        return StopReason::time_reached;
      }
      stop_at_ = plant_ ? std::min(cycle, plant_->at) : cycle;
      try {
        settle(run_core());
        // A fault is taken even when an error ends the run, so the run can go on from it.
        if (pending_fault_) take_fault(*std::exchange(pending_fault_, std::nullopt));
      } catch (...) {
        if (!error_) error_ = std::current_exception();  // the first error is the one to report
      }
      if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    }
  } catch (...) {
    account();
    throw;
  }
}

uc_err EmulatedEngine::run_core() {
  stopping_ = false;
  block_running_ = false;
  check_sp_ = true;
  return uc_emu_start(core_.handle(), core_.reg(UC_ARM_REG_PC) | 1u, 0, 0, 0);
}

void EmulatedEngine::stop(const std::exception_ptr& error) {
  if (error && !error_) error_ = error;
  stopping_ = true;
  uc_emu_stop(core_.handle());
}

void EmulatedEngine::on_block(uc_engine*, uint64_t address, uint32_t size, void* self) {
  auto* engine = static_cast<EmulatedEngine*>(self);
  try {
    engine->enter_block(static_cast<uint32_t>(address), size);
  } catch (...) {
    engine->stop(std::current_exception());
  }
}

// The core is about to run the block at `address`: the block before it has
// run to its end, so its cycles are due now.
void EmulatedEngine::enter_block(uint32_t address, uint32_t size) {
  const VirtualClock& clock = board_.clock;
  if (block_running_) {
    block_running_ = false;
    charge_block(address, std::nullopt);
    check_sp_ = check_sp_ || block_.writes_sp;
  }
  if (stopping_) {
    // The block will not run. A PC written in a hook (a skipped delay) makes
    // Unicorn go on and forget a stop asked for with it: ask again.
    uc_emu_stop(core_.handle());
    return;
  }
  if (check_sp_) {
    check_sp_ = false;
    stack_.see_sp(core_.reg(UC_ARM_REG_SP), address, clock.now());
  }
  if (clock.now() >= stop_at_) {
    stop(nullptr);
    return;
  }

  if (skip_delays_ && address == delay_loop_->start && !delay_suppressed_) {
    // The loop's block does not run: the core goes on where the skipped passes leave it.
    if (skip_delay()) return;
  }
  delay_suppressed_ = false;
  // Back to an earlier block from a block the stepper runs, after an access
  // to the bus: a loop that polls a register (or clocks bits out on pins).
  if (step_polls_ && block_.steppable && address < block_.start && bus_accesses_ != bus_accesses_at_loop_) {
    bus_accesses_at_loop_ = bus_accesses_;
    const BlockCost* known = costs_.known(address);
    if (known != nullptr && known->steppable && known->size == size && step_blocks(address)) return;
  }
  const uint8_t* code = nullptr;
  if (costs_.flash_code(address) == nullptr) {
    outside_code_.resize(size);
    if (!core_.read(address, outside_code_.data(), size)) outside_code_.assign(size, 0);
    code = outside_code_.data();
  }
  block_ = costs_.lookup(address, size, code);
  block_start_ = clock.now();
  accesses_in_block_ = 0;
  block_running_ = true;
}

// Charges the block entered last: to its end when the core went on at
// `next_pc` (with the refill when that is a taken branch), or up to the
// instruction at `up_to_offset` when it stopped there.
void EmulatedEngine::charge_block(uint32_t next_pc, std::optional<uint32_t> up_to_offset) {
  uint64_t cycles;
  if (up_to_offset) {
    const uint8_t* code = costs_.flash_code(block_.start);
    if (code == nullptr) code = outside_code_.data();
    cycles = cycles_before(code, *up_to_offset);
  } else {
    cycles = block_.cycles_to(next_pc);
  }
  ++counters_.blocks;
  counters_.instructions += block_.instructions;
  uint64_t end = block_start_ + cycles;
  if (end > board_.clock.now()) board_.clock.advance_to(end);
}

// ---- the bus ---------------------------------------------------------------

uint64_t EmulatedEngine::on_io_read(uc_engine*, uint64_t offset, unsigned size, void* region) {
  auto* r = static_cast<IoRegion*>(region);
  try {
    return r->engine->io_read(r->base + static_cast<uint32_t>(offset), size);
  } catch (...) {
    r->engine->stop(std::current_exception());
    return 0;
  }
}

void EmulatedEngine::on_io_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* region) {
  auto* r = static_cast<IoRegion*>(region);
  try {
    r->engine->io_write(r->base + static_cast<uint32_t>(offset), static_cast<uint32_t>(value), size);
  } catch (...) {
    r->engine->stop(std::current_exception());
  }
}

// Moves the clock to the start of the instruction making this bus access:
// the accesses that may reach the bus are counted through the block in
// program order. (An access to RAM by a register-based instruction is not
// seen here, so a later bus access can be placed at an earlier instruction
// of its block, never later.)
uint32_t EmulatedEngine::access_pc() {
  if (block_.accesses == 0) return block_.start;
  const BlockAccess& a = costs_.access(block_, accesses_in_block_);
  uint64_t at = block_start_ + a.at_cycle;
  if (at > board_.clock.now()) board_.clock.advance_to(at);
  ++accesses_in_block_;
  return block_.start + a.instruction_offset;
}

// A read the device promised to repeat (BusDevice::repeat_read_until) is
// answered from the last one, as long as the board saw no write and no
// clock event since: a poll costs its time, not the model's work.
uint32_t EmulatedEngine::io_read(uint32_t address, unsigned size) {
  if (stopping_) return 0;
  ++bus_accesses_;
  uint32_t pc = access_pc();
  const uint64_t now = board_.clock.now();
  if (!repeats_on_) {
    try {
      return board_.bus.read(address, size);
    } catch (const BusError& e) {
      bus_fault(e, pc);
      return 0;
    }
  }
  if (board_.bus.writes() != repeats_writes_ || board_.clock.events_fired() != repeats_events_) {
    for (RepeatedRead& r : repeated_) r.until = 0;
    repeats_writes_ = board_.bus.writes();
    repeats_events_ = board_.clock.events_fired();
  }
  RepeatedRead& slot = repeated_[(address >> 2) % kRepeatedReads];
  if (slot.address == address && slot.size == size && now < slot.until) return slot.value;
  try {
    uint64_t until = 0;
    uint32_t value = board_.bus.read(address, size, until);
    if (board_.bus.writes() != repeats_writes_ || board_.clock.events_fired() != repeats_events_ || until <= now) {
      for (RepeatedRead& r : repeated_) r.until = 0;  // the read changed something: nothing earlier holds
    }
    if (until > now) slot = RepeatedRead{address, size, value, until};
    return value;
  } catch (const BusError& e) {
    bus_fault(e, pc);
    return 0;
  }
}

void EmulatedEngine::io_write(uint32_t address, uint32_t value, unsigned size) {
  if (stopping_) return;
  ++bus_accesses_;
  uint32_t pc = access_pc();
  try {
    board_.bus.write(address, value, size);
  } catch (const BusError& e) {
    bus_fault(e, pc);
  }
}

// The rest of the block still runs (Unicorn ends a block only at its end);
// further bus accesses in it are dropped, and the fault is taken after it.
void EmulatedEngine::bus_fault(const BusError& e, uint32_t pc) {
  Fault f;
  f.kind = Fault::Kind::bus_error;
  f.pc = pc;
  f.address = e.address();
  f.detail = e.what();
  pending_fault_ = f;
  stop(nullptr);
}

bool EmulatedEngine::on_invalid_memory(uc_engine*, uc_mem_type type, uint64_t address, int, int64_t, void* self) {
  auto* engine = static_cast<EmulatedEngine*>(self);
  Fault f;
  f.address = static_cast<uint32_t>(address);
  switch (type) {
    case UC_MEM_FETCH_UNMAPPED:
    case UC_MEM_FETCH_PROT: f.kind = Fault::Kind::unmapped_fetch; break;
    case UC_MEM_WRITE_PROT: f.kind = Fault::Kind::flash_write; break;
    case UC_MEM_WRITE_UNMAPPED: f.kind = Fault::Kind::unmapped_write; break;
    default: f.kind = Fault::Kind::unmapped_read; break;
  }
  if (!engine->pending_fault_) engine->pending_fault_ = f;
  engine->stopping_ = true;  // Unicorn may finish the block after a store fault: keep its bus accesses out
  return false;
}

// ---- after the core stopped -------------------------------------------------

// Brings the clock to where the core stopped and notes a fault Unicorn reported.
void EmulatedEngine::settle(uc_err err) {
  uint32_t pc = core_.reg(UC_ARM_REG_PC);
  bool ran = std::exchange(block_running_, false);
  switch (err) {
    case UC_ERR_OK:
      if (!stopping_) throw std::logic_error("emulated chip: the core stopped by itself at " + hex(pc));
      if (ran) charge_block(pc, std::nullopt);  // stopped from inside the block: it ran to its end
      return;
    case UC_ERR_INSN_INVALID: {
      // Unicorn stops exactly at the instruction.
      if (ran && pc - block_.start < block_.size) charge_block(pc, pc - block_.start);
      Fault f;
      f.kind = Fault::Kind::undefined_instruction;
      f.pc = pc;
      pending_fault_ = f;
      return;
    }
    case UC_ERR_FETCH_UNMAPPED:
    case UC_ERR_FETCH_PROT:
      // The block before branched there and ran to its end.
      if (ran) charge_block(pending_fault_ ? pending_fault_->address : pc, std::nullopt);
      if (pending_fault_) pending_fault_->pc = pending_fault_->address;
      return;
    case UC_ERR_READ_UNMAPPED:
    case UC_ERR_WRITE_UNMAPPED:
    case UC_ERR_READ_PROT:
    case UC_ERR_WRITE_PROT:
      // Unicorn reports the start of the block, not the instruction: the
      // block is charged whole and its start stacked.
      if (ran) charge_block(block_.fallthrough(), std::nullopt);
      if (pending_fault_) pending_fault_->pc = block_.start;
      return;
    case UC_ERR_EXCEPTION:
      if (is_exception_return(pc) && (core_.reg(UC_ARM_REG_XPSR) & 0x1FFu) != 0) {
        if (ran) charge_block(pc, std::nullopt);
        if (auto why = return_from_exception(core_, pc | 1u)) lock_up(*why);
        return;
      }
      throw std::runtime_error("emulated chip: an exception the engine does not deliver (SVC or BKPT) at " + hex(pc));
    default:
      throw std::runtime_error("emulated chip: the core stopped at " + hex(pc) + ": " + uc_strerror(err));
  }
}

void EmulatedEngine::lock_up(const std::string& why) {
  locked_up_ = true;
  lockup_reason_ = why;
}

// Enters the image's HardFault handler as the core does; a fault while in a
// handler already (or an entry that cannot be made) locks the core up.
void EmulatedEngine::take_fault(Fault fault) {
  fault.at = board_.clock.now();
  fault.function = image_.function_at(fault.pc);
  faults_.push_back(fault);
  uint32_t ipsr = core_.reg(UC_ARM_REG_XPSR) & 0x1FFu;
  if (ipsr != 0) {
    lock_up(fault.describe() + ", in the handler of exception " + std::to_string(ipsr));
    return;
  }
  board_.clock.advance(kExceptionEntryCycles);
  uint32_t handler = word_at(image_.flash(), 4 * kHardFaultException);
  if (auto why = enter_exception(core_, kHardFaultException, handler, fault.pc)) lock_up(fault.describe() + ": " + *why);
}

// ---- the stepper --------------------------------------------------------------

// What the stepped code reads and writes: RAM directly (each store's old
// bytes kept, so a block given back to the core is undone), the flash from
// the image, the bus through the engine's own accesses (timed and faulted
// as the core's are).
class EmulatedEngine::StepMemory : public ThumbMemory {
 public:
  explicit StepMemory(EmulatedEngine& engine) : engine_(engine) {}

  void begin_block() {
    undo_count_ = 0;
    bus_touched_ = false;
  }
  bool bus_touched() const { return bus_touched_; }
  void undo() {
    while (undo_count_ > 0) {
      const Undo& u = undo_[--undo_count_];
      std::memcpy(engine_.ram_.at(u.address, u.size), &u.old, u.size);
    }
  }

  bool load(uint32_t address, unsigned size, uint32_t& value) override {
    value = 0;
    if (const uint8_t* p = engine_.ram_.at(address, size)) {
      std::memcpy(&value, p, size);
      return true;
    }
    if (const uint8_t* p = engine_.costs_.flash_code(address)) {
      if (address - FLASH_BASE + size > CALIBRATION_PAGE - FLASH_BASE) return false;
      std::memcpy(&value, p, size);
      return true;
    }
    if (!on_bus(address)) return false;
    bus_touched_ = true;
    try {
      value = engine_.io_read(address, size);
    } catch (...) {
      engine_.stop(std::current_exception());
      value = 0;
    }
    return true;
  }

  bool store(uint32_t address, uint32_t value, unsigned size) override {
    if (uint8_t* p = engine_.ram_.at(address, size)) {
      if (undo_count_ == kUndoSlots) return false;
      Undo& u = undo_[undo_count_++];
      u.address = address;
      u.size = size;
      std::memcpy(&u.old, p, size);
      std::memcpy(p, &value, size);
      return true;
    }
    if (!on_bus(address)) return false;
    bus_touched_ = true;
    try {
      engine_.io_write(address, value, size);
    } catch (...) {
      engine_.stop(std::current_exception());
    }
    return true;
  }

 private:
  static bool on_bus(uint32_t address) {
    return (address >= CALIBRATION_PAGE && address < FLASH_BASE + FLASH_SIZE) ||
           address - kPeripheralBase < kPeripheralSize || address - kCoreBase < kCoreSize;
  }
  struct Undo {
    uint32_t address;
    unsigned size;
    uint32_t old;
  };
  static constexpr int kUndoSlots = 16;
  EmulatedEngine& engine_;
  Undo undo_[kUndoSlots]{};
  int undo_count_ = 0;
  bool bus_touched_ = false;
};

bool EmulatedEngine::hooked(const BlockCost& block) const {
  auto it = std::lower_bound(reach_addresses_.begin(), reach_addresses_.end(), block.start);
  return it != reach_addresses_.end() && *it < block.start + block.size;
}

// The core is about to run the block at `address`, one the stepper can run
// (in the block hook, its block not run yet). Runs it and the blocks after
// it on the host for as long as they are ones it can run, charging each as
// charge_block does, then moves the core to where they leave it (a PC
// written in a hook makes Unicorn drop the block and go on there). False
// when not even the first block was run: the core runs it.
bool EmulatedEngine::step_blocks(uint32_t address) {
  static const int kIds[] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,  UC_ARM_REG_R4,
                             UC_ARM_REG_R5, UC_ARM_REG_R6, UC_ARM_REG_R7,  UC_ARM_REG_R8,  UC_ARM_REG_R9,
                             UC_ARM_REG_R10, UC_ARM_REG_R11, UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR};
  constexpr int kCount = 15;
  constexpr uint32_t kItBits = 0x0600FC00u;
  ThumbState state;
  void* values[kCount];
  for (int i = 0; i < kCount; ++i) values[i] = &state.r[i];
  uc_reg_read_batch(core_.handle(), const_cast<int*>(kIds), values, kCount);
  uint32_t xpsr = core_.reg(UC_ARM_REG_XPSR);
  if (xpsr & kItBits) return false;
  state.n = xpsr >> 31;
  state.z = (xpsr >> 30) & 1u;
  state.c = (xpsr >> 29) & 1u;
  state.v = (xpsr >> 28) & 1u;

  VirtualClock& clock = board_.clock;
  StepMemory memory(*this);
  uint32_t pc = address;
  int stepped = 0;
  while (!stopping_ && clock.now() < stop_at_) {
    const BlockCost* b = costs_.known(pc);
    if (b == nullptr || !b->steppable || hooked(*b)) break;
    if (skip_delays_ && pc == delay_loop_->start) break;
    block_ = *b;
    block_start_ = clock.now();
    accesses_in_block_ = 0;
    ThumbState after = state;
    memory.begin_block();
    uint32_t next = pc;
    if (!costs_.stepper_block(*b).run(after, memory, next)) {
      // An access nothing answers: the core makes it, and faults as it does.
      if (!memory.bus_touched()) {
        memory.undo();
        break;
      }
      // Too late to give the block back: fault as the core reports it (at the block's start).
      Fault f;
      f.kind = Fault::Kind::unmapped_read;
      f.pc = pc;
      if (!pending_fault_) pending_fault_ = f;
      stop(nullptr);
      next = block_.fallthrough();
    }
    state = after;
    ++counters_.blocks;
    ++counters_.blocks_stepped;
    counters_.instructions += b->instructions;
    ++stepped;
    try {
      uint64_t end = block_start_ + b->cycles_to(next);
      if (end > clock.now()) clock.advance_to(end);
    } catch (...) {
      stop(std::current_exception());
    }
    pc = next;
  }
  if (stepped == 0) return false;
  ++counters_.step_sessions;
  uc_reg_write_batch(core_.handle(), const_cast<int*>(kIds), values, kCount);
  xpsr = (xpsr & ~kFlagsMask) | (state.n ? 1u << 31 : 0u) | (state.z ? 1u << 30 : 0u) | (state.c ? 1u << 29 : 0u) |
         (state.v ? 1u << 28 : 0u);
  core_.set_reg(UC_ARM_REG_XPSR, xpsr);
  core_.set_reg(UC_ARM_REG_PC, pc | 1u);
  block_running_ = false;
  return true;
}

// The core is at the start of the delay loop (in the block hook, its block
// not run yet): skip the passes that begin before the run's end, and move
// the core to where they leave it (a PC written in a hook makes Unicorn
// drop the block and go on there). False when the counter is not in RAM:
// the core runs the pass then, and faults as it would.
bool EmulatedEngine::skip_delay() {
  const DelayLoop& loop = *delay_loop_;
  uint32_t sp = core_.reg(UC_ARM_REG_SP);
  uint8_t* slot = ram_.at(sp + loop.slot, 4);
  if (slot == nullptr) {
    delay_suppressed_ = true;
    return false;
  }
  uint32_t counter = 0;
  std::memcpy(&counter, slot, 4);
  DelayPasses p = delay_passes(loop, counter, stop_at_ - board_.clock.now());
  std::memcpy(slot, &p.counter, 4);
  core_.set_reg(UC_ARM_REG_R0 + loop.loaded, p.loaded);
  core_.set_reg(UC_ARM_REG_R0 + loop.decremented, p.decremented);
  core_.set_reg(UC_ARM_REG_XPSR, (core_.reg(UC_ARM_REG_XPSR) & ~kFlagsMask) | p.flags);
  core_.set_reg(UC_ARM_REG_PC, (p.finished ? loop.end : loop.start) | 1u);
  counters_.delay_passes_skipped += p.passes;
  counters_.delay_cycles_skipped += p.cycles;
  counters_.blocks += p.passes;
  counters_.instructions += p.passes * 5;
  board_.clock.advance(p.cycles);
  return true;
}

}  // namespace sim
