// Passes of a poll loop skipped without running them.
//
// A poll loop reads a status register whose value the device promised to
// repeat (BusDevice::repeat_read_until) and counts its polls against a
// budget. While the promise holds, every pass takes the same path through
// the same blocks and only its counters move on. The stepper records two
// passes in a row (PollPass); when they agree (the same instructions with
// the same bus reads and no bus writes, and every value that differs between
// them flowing only through additions, subtractions, moves, compares and
// whole-word RAM stores and loads), each counter moves by the same step in
// every later pass, and the path stays the same until a compare on a counter
// nears a point where its flags could change (a wrap of a counter or of its
// difference with the other operand). Those passes are then skipped at once:
// the counters moved on by their steps, the clock by the passes' cycles.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engines/emulated/thumb_stepper.h"

namespace sim {

// One pass of a loop as the stepper ran it.
class PollPass : public ThumbObserver {
 public:
  struct Step {
    const ThumbInstruction* insn = nullptr;  // in the stepper's decoded block, which outlives the pass
    uint32_t pc = 0;
    uint32_t inputs[3] = {};  // the registers the instruction reads (thumb operand order: rn, rm, rd)
    uint8_t flags_before = 0, itstate_before = 0, flags_after = 0;
  };
  struct Access {
    uint32_t address = 0;
    uint32_t value = 0;
    uint8_t size = 0;
    bool bus = false;
    bool store = false;
  };

  PollPass() {
    steps_.reserve(kMostSteps);
    accesses_.reserve(kMostSteps);
  }
  // The pass begins in `state` at board cycle `cycle`.
  void begin(const ThumbState& state, uint64_t cycle);
  void before(const ThumbInstruction& insn, uint32_t pc, const ThumbState& state) override;
  // A data access of the pass; a bus store spoils it (it may change what the bus answers).
  void access(uint32_t address, unsigned size, uint32_t value, bool bus, bool store);
  // A block of the pass has run.
  void block_ran(uint32_t instructions) {
    ++blocks_;
    instructions_ += instructions;
  }
  // The pass ends in `state` at `cycle`, back at its first block.
  void end(const ThumbState& state, uint64_t cycle);

  bool spoiled() const { return spoiled_; }
  const ThumbState& start() const { return start_; }
  const ThumbState& finish() const { return finish_; }
  uint64_t cycles() const { return cycles_; }
  uint32_t blocks() const { return blocks_; }
  uint32_t instructions() const { return instructions_; }
  const std::vector<Step>& steps() const { return steps_; }
  const std::vector<Access>& accesses() const { return accesses_; }

 private:
  static constexpr size_t kMostSteps = 256;  // longer than any poll loop's pass
  ThumbState start_, finish_;
  uint64_t began_ = 0, cycles_ = 0;
  uint32_t blocks_ = 0, instructions_ = 0;
  std::vector<Step> steps_;
  std::vector<Access> accesses_;
  bool spoiled_ = false;
};

// What every later pass does, from two passes in a row that agree.
struct RepeatingPass {
  // Passes after the second that take its path (counting on from the end
  // of the second); UINT64_MAX when no compare on a counter limits them.
  uint64_t same_passes = 0;
  uint64_t cycles = 0;  // board cycles of each pass
  uint32_t blocks = 0, instructions = 0;
  uint32_t register_step[15] = {};  // added to r0..r14 by each pass
  struct Word {
    uint32_t address;
    uint32_t step;
  };
  std::vector<Word> words;  // RAM words each pass adds a step to
  struct Read {
    uint32_t address;
    unsigned size;
    uint32_t value;
  };
  std::vector<Read> bus_reads;  // the bus registers each pass reads, with what they gave
  uint32_t bus_accesses = 0;    // its reads of them
  // RAM each pass reads before it writes it, other than `words`, with what it held.
  std::vector<Read> ram_reads;
};

// A loop whose passes are being skipped: the state the next pass starts in
// when the one running now goes as the others did. The passes after it can
// be skipped too when it does and the RAM and the bus still hold what they
// gave the recorded passes.
struct SkippedLoop {
  RepeatingPass pass;
  uint64_t passes_left = 0;  // of the passes that take the recorded path
  ThumbState next_start;
  std::vector<uint32_t> next_words;  // the values of pass.words then
};

// nullopt when the passes do not agree, or a value that differs between them
// goes through an instruction the skip cannot carry on.
std::optional<RepeatingPass> repeating_pass(const PollPass& a, const PollPass& b);

// The first pass j >= 1 at which u + j * step comes within two of a wrap
// (0) or of a sign change (0x80000000), where a compare's flags can change;
// UINT64_MAX when the step is 0. `step` is -2..2 (as a 32-bit value).
uint64_t first_pass_near_a_wrap(uint32_t u, uint32_t step);

}  // namespace sim
