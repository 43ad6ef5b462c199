// Poll loops run on the engine's own stepper (thumb_stepper.h): its memory
// adapter, and the hand-over from the core and back.
#include "engines/emulated/emulated_engine.h"

#include <cstring>
#include <utility>

#include "engines/emulated/emulated_chip_map.h"
#include "engines/emulated/thumb_stepper.h"
#include "memory_map.h"

namespace sim {

using namespace emulated_chip;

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
  // The pass of a poll loop its accesses are recorded for, or nullptr.
  void record_for(PollPass* pass) { pass_ = pass; }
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
      if (pass_ != nullptr) pass_->access(address, size, value, false, false);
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
    if (pass_ != nullptr) pass_->access(address, size, value, true, false);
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
      if (pass_ != nullptr) pass_->access(address, size, value, false, true);
      return true;
    }
    if (!on_bus(address)) return false;
    bus_touched_ = true;
    if (pass_ != nullptr) pass_->access(address, size, value, true, true);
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
  PollPass* pass_ = nullptr;
};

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
  const uint64_t skipped_before = counters_.poll_passes_skipped;
  uint32_t pc = address;
  int stepped = 0;
  // Two passes of the loop (from `address` back to it) recorded in a row,
  // to skip the passes after them that repeat them.
  PollPass* passes = recorded_passes_;
  int recorded = -1;  // passes[0 .. recorded) are complete; -1: none begun
  bool recording = skip_polls_ && watches_.empty();
  // Passes in a row that did not repeat the one before: a loop that keeps
  // changing what it does is not recorded further.
  constexpr int kMostUnrepeatedPasses = 4;
  int unrepeated = 0;
  // A loop being skipped, once recorded: each of its passes run on the
  // stepper (between clock events, or while a promise is renewed) is
  // checked to have gone as the recorded ones before more are skipped.
  std::optional<SkippedLoop> skipping;
  while (!stopping_ && clock.now() < stop_at_) {
    if (skipping && pc == address) {
      if (skipping->passes_left > 0 && starts_as_expected(*skipping, state)) {
        skipping->passes_left -= skip_passes(skipping->pass, skipping->passes_left, state);
        if (clock.now() >= stop_at_) break;
      } else {
        skipping->passes_left = 0;
      }
      if (skipping->passes_left > 0) {
        expect_next_pass(*skipping, state);
      } else {
        skipping.reset();
        recorded = -1;  // record the loop anew
      }
    }
    if (recording && !skipping && pc == address) {
      if (recorded >= 0) passes[recorded].end(state, clock.now());
      if (recorded >= 0 && passes[recorded].spoiled()) {
        // Not a pass to skip (it wrote the bus, or ran too long): record afresh from here.
        recording = ++unrepeated < kMostUnrepeatedPasses;
        recorded = 0;
      } else if (++recorded == 2) {
        std::optional<RepeatingPass> repeating = repeating_pass(passes[0], passes[1]);
        recorded = 0;
        if (!repeating) {
          // The loop may settle (a wait that went another way once, as
          // when a byte came in): pair the later pass with the next one.
          recording = ++unrepeated < kMostUnrepeatedPasses;
          std::swap(passes[0], passes[1]);
          recorded = 1;
        } else {
          unrepeated = 0;
          const uint64_t left = repeating->same_passes - skip_passes(*repeating, repeating->same_passes, state);
          if (clock.now() >= stop_at_) break;
          if (left > 0) {
            skipping = SkippedLoop{std::move(*repeating), left, {}, {}};
            expect_next_pass(*skipping, state);
          }
        }
      }
      if (!skipping && recording) passes[recorded].begin(state, clock.now());
      if (!recording) recorded = -1;
    }
    PollPass* pass = recording && !skipping && recorded >= 0 ? &passes[recorded] : nullptr;
    memory.record_for(pass);
    const BlockCost* b = costs_.known(pc);
    if (b == nullptr || !b->steppable || hooked(b->start, b->size)) break;
    if (skip_delays_ && pc == delay_loop_->start) break;
    block_ = *b;
    block_start_ = clock.now();
    accesses_in_block_ = 0;
    ThumbState after = state;
    memory.begin_block();
    uint32_t next = pc;
    if (pass != nullptr) pass->block_ran(b->instructions);
    if (!costs_.stepper_block(*b).run(after, memory, next, pass)) {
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
  note_session(address, stepped, counters_.poll_passes_skipped != skipped_before);
  ++counters_.step_sessions;
  uc_reg_write_batch(core_.handle(), const_cast<int*>(kIds), values, kCount);
  xpsr = (xpsr & ~kFlagsMask) | (state.n ? 1u << 31 : 0u) | (state.z ? 1u << 30 : 0u) | (state.c ? 1u << 29 : 0u) |
         (state.v ? 1u << 28 : 0u);
  core_.set_reg(UC_ARM_REG_XPSR, xpsr);
  core_.set_reg(UC_ARM_REG_PC, pc | 1u);
  block_running_ = false;
  return true;
}

// A session hands the core over and back (its registers copied out and in,
// and the core leaves its translated code to go on at the new PC): one that
// runs only a few blocks costs more than the core running them. A loop whose
// sessions keep being that short is left to the core, and given another
// chance now and then.
namespace {
constexpr int kShortSession = 8;  // blocks
constexpr uint8_t kShortSessionsToGiveUp = 3;
constexpr uint8_t kTryAgainAt = 255;  // after about 250 chances let go
}  // namespace

uint8_t* EmulatedEngine::short_sessions_at(uint32_t address) {
  const uint32_t halfword = (address - FLASH_BASE) / 2;
  return halfword < short_sessions_.size() ? &short_sessions_[halfword] : nullptr;
}

bool EmulatedEngine::worth_stepping(uint32_t address) {
  uint8_t* kept = short_sessions_at(address);
  if (kept == nullptr) return true;
  uint8_t& count = *kept;
  if (count < kShortSessionsToGiveUp) return true;
  // Counts the chances let go, then tries once more.
  if (count == kTryAgainAt) {
    count = 0;
    return true;
  }
  ++count;
  return false;
}

void EmulatedEngine::note_session(uint32_t address, int blocks_run, bool skipped) {
  uint8_t* kept = short_sessions_at(address);
  if (kept == nullptr) return;
  uint8_t& count = *kept;
  if (blocks_run >= kShortSession || skipped) {
    count = 0;
  } else if (count < kShortSessionsToGiveUp) {
    ++count;
  }
}

}  // namespace sim
