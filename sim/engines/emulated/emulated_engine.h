// The emulated engine: the exact firmware image (.elf) on a Cortex-M3 core in
// Unicorn, wired to a Board.
//
// Memory as the GD32F130 maps it, and nothing else: flash at 0x08000000
// (read-only for plain stores), its last page (the calibration record)
// served by the board's flash model on the bus, 4 KiB of RAM at 0x20000000
// (also on the bus, for the DMA), and the peripheral (0x40000000-0x5FFFFFFF)
// and core (0xE0000000-0xE00FFFFF) regions forwarded to the board's bus.
//
// Time: every block of instructions costs its cycles from the Cortex-M3 cost
// table (cortex_m3_timing.h) on the board's clock. The block hook moves the
// clock to each block's start, adding the pipeline refill to the block
// before when it ended in a taken branch; a bus access inside a block first
// moves the clock to the start of the instruction making it. The firmware's
// busy wait `delay` is fast-forwarded (delay_loop.h) from the block hook,
// without stopping the core.
//
// Faults: an undefined instruction, an access outside the memory map, a
// store to flash and an access the board does not answer (BusError) enter
// the image's own HardFault handler as the core does (exception_frame.h). A
// fault in the handler locks the core up. The SysTick exception is not
// delivered: the firmware's handler is empty and nothing depends on it.
#pragma once

#include <cstdint>
#include <map>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/repeated_reads.h"
#include "pcb/board.h"
#include "engines/emulated/block_costs.h"
#include "engines/emulated/delay_loop.h"
#include "engines/emulated/elf_image.h"
#include "engines/emulated/emulated_ram.h"
#include "engines/emulated/poll_passes.h"
#include "engines/emulated/stack_watch.h"
#include "engines/emulated/unicorn_core.h"
#include "engines/engine.h"

namespace sim {

enum class StopReason {
  time_reached,  // the board's clock reached the requested cycle
  lockup,        // the core faulted in its fault handler and stopped; the board's time still goes on
  breakpoint,    // the core is about to execute an instruction given to break_at
  fault,         // the core took a fault and stands at its handler (with stop_on_faults)
  step,          // step_instruction ran its instruction
  watchpoint,    // an instruction made an access a watchpoint covers; the core stands after it
};

// Which accesses a watchpoint stops at.
enum class WatchKind { write, read, access };

struct WatchHit {
  uint32_t address = 0;  // the data address of the access
  WatchKind kind = WatchKind::write;
};

struct Fault {
  enum class Kind { undefined_instruction, unmapped_fetch, unmapped_read, unmapped_write, flash_write, bus_error };
  Kind kind;
  uint64_t at = 0;        // board cycle
  uint32_t pc = 0;        // the faulting instruction, or the start of its block where Unicorn cannot tell
  uint32_t address = 0;   // the data address of a memory fault
  std::string detail;     // the bus's message for a bus error
  std::string function;   // the image's function containing `pc`, if known

  std::string describe() const;
};

struct EmulationCounters {
  uint64_t blocks = 0;
  uint64_t instructions = 0;
  uint64_t cycles = 0;             // board cycles the core ran for
  uint64_t delay_passes_skipped = 0;
  uint64_t delay_cycles_skipped = 0;
  uint64_t blocks_stepped = 0;     // of `blocks`: run by the engine's own stepper (poll loops)
  uint64_t step_sessions = 0;      // times the stepper took over from the core
  uint64_t poll_passes_skipped = 0;  // of `blocks`' passes: poll loop passes skipped (poll_passes.h)
  uint64_t poll_cycles_skipped = 0;
  double host_seconds = 0;         // wall time spent running the core
};

class EmulatedEngine : public Engine {
 public:
  // Loads the image into a fresh chip at reset and maps its RAM on the board's
  // bus. Throws std::runtime_error with a one-line message for a bad image.
  EmulatedEngine(Board& board, const std::string& elf_path);
  ~EmulatedEngine() override;
  EmulatedEngine(const EmulatedEngine&) = delete;
  EmulatedEngine& operator=(const EmulatedEngine&) = delete;

  const char* name() const override { return "emulated"; }
  void run(uint64_t until) override { run_until(until); }
  FirmwareView& firmware() override;
  // Written into `globalticks` when the core reaches `main`, after the
  // start-up code has cleared the firmware's zero-initialised globals.
  void start_firmware_clock_at(uint32_t us) override;
  // Written when the core reaches `main`, after the start-up code has copied
  // the initialised globals from the flash.
  void set_global_at_start(const std::string& symbol, const std::vector<uint8_t>& bytes) override;
  std::string first_fault() const override { return faults_.empty() ? std::string() : faults_.front().describe(); }
  // Called at the core's next bus access (its own or the stepper's), once
  // the clock stands at the instruction making it.
  void at_next_access(std::function<void()> look) override { look_at_access_ = std::move(look); }

  // Fault: at board cycle `at` the first instruction of the image's function
  // `function` (its symbol name, e.g. "_Z7controlv") becomes an undefined
  // instruction (udf #0), as a flash cell losing its charge would make it;
  // the next call of the function faults. Throws std::runtime_error when the
  // image has no such function.
  void plant_undefined_instruction(const std::string& function, uint64_t at);

  // Runs the core until the board's clock reaches `cycle` (it stops at the
  // first block starting at or after it, so the clock may be a block past),
  // or until a breakpoint or (with stop_on_faults) a fault stops it.
  // Resumable: the next call goes on from there, and the image cannot tell
  // a run cut into any number of calls from one call. An exception thrown
  // by a clock event while the core runs is rethrown here.
  StopReason run_until(uint64_t cycle);

  // Breakpoints: run_until stops before the instruction at `address` runs
  // (the clock at the cycle it would start); the next run begins with it.
  // They may be set and cleared between runs.
  void break_at(uint32_t address);
  void clear_break(uint32_t address);
  // run_until returns StopReason::fault right after the core entered its
  // fault handler.
  void stop_on_faults(bool on) { stop_on_faults_ = on; }

  // One instruction (an exception entry, when it faults), unless the clock
  // reaches `cycle` first or a watchpoint stops it.
  StopReason step_instruction(uint64_t cycle);
  // Watchpoints on RAM and on the bus (peripherals, the calibration page):
  // run_until stops after the instruction that made an access to
  // [address, address + length) of the kind.
  void watch(uint32_t address, uint32_t length, WatchKind kind);
  void unwatch(uint32_t address, uint32_t length, WatchKind kind);
  // The access that made the last StopReason::watchpoint.
  const WatchHit& watch_hit() const { return watch_hit_; }
  // While a debugger's instruction hook runs (a step, a watchpoint), every
  // fast path (delay skip, poll stepping) stands aside; breakpoints keep
  // them out of their own blocks.
  bool instruction_hooked() const { return instruction_hook_ != 0; }

  // A register of the core as the debugger writes it (the PC with its Thumb bit).
  void set_reg(int unicorn_register, uint32_t value) { core_.set_reg(unicorn_register, value); }
  // Bytes into the chip's RAM or flash (code written in the flash is
  // translated and timed anew); false outside them.
  bool write_memory(uint32_t address, const std::vector<uint8_t>& bytes);
  Board& board() { return board_; }

  const ElfImage& image() const { return image_; }
  std::optional<ElfSymbol> symbol(const std::string& name) const { return image_.symbol(name); }
  // Bytes of the chip's flash or RAM; throws std::out_of_range elsewhere.
  std::vector<uint8_t> read_memory(uint32_t address, uint32_t size) const;

  uint32_t pc() const { return core_.reg(UC_ARM_REG_PC); }
  uint32_t reg(int unicorn_register) const { return core_.reg(unicorn_register); }

  // Every fault the core took, in order; the last one locked it up when `locked_up()`.
  const std::vector<Fault>& faults() const { return faults_; }
  bool locked_up() const { return locked_up_; }
  const std::string& lockup_reason() const { return lockup_reason_; }

  // Calls `action` every time the core is about to execute the instruction
  // at `address` (a code hook on that one address, so the rest of the code
  // runs as fast as before). At a block's first instruction the board's
  // clock stands at the cycle the instruction starts. Add them before the
  // first run. An exception from `action` comes out of run_until. An action
  // runs once per execution of the instruction, however runs are cut.
  void on_reaching(uint32_t address, std::function<void()> action);

  StackUse stack_use() const { return stack_.use(core_); }
  const EmulationCounters& counters() const { return counters_; }
  bool delay_fast_forward() const { return delay_loop_.has_value(); }
  void set_delay_fast_forward(bool on) { skip_delays_ = on && delay_loop_.has_value(); }
  // Poll loops run on the host's own stepper (thumb_stepper.h) instead of
  // the emulator: the same instructions, accesses and cycles. On by default.
  void set_poll_stepping(bool on) { step_polls_ = on; }
  // Passes of a stepped poll loop that the device's promise and the loop's
  // counters tell in advance are skipped at once (poll_passes.h); on by default.
  void set_poll_skipping(bool on) { skip_polls_ = on; }
  // Bus reads a device promised to repeat answered from the last one (on by default).
  void set_repeated_reads(bool on) { reads_.set_enabled(on); }

 private:
  // Unicorn's callbacks; none lets an exception through Unicorn's C code.
  static void on_block(uc_engine* uc, uint64_t address, uint32_t size, void* self);
  static bool on_invalid_memory(uc_engine* uc, uc_mem_type type, uint64_t address, int size, int64_t value, void* self);
  static uint64_t on_io_read(uc_engine* uc, uint64_t offset, unsigned size, void* region);
  static void on_io_write(uc_engine* uc, uint64_t offset, unsigned size, uint64_t value, void* region);
  static void on_code_point(uc_engine* uc, uint64_t address, uint32_t size, void* point);
  static void on_instruction(uc_engine* uc, uint64_t address, uint32_t size, void* self);
  static void on_ram_access(uc_engine* uc, uc_mem_type type, uint64_t address, int size, int64_t value, void* self);

  struct IoRegion {
    EmulatedEngine* engine;
    uint32_t base;
  };
  // An instruction the engine watches: a breakpoint, actions, or both; one
  // code hook of Unicorn's on its address.
  struct CodePoint {
    EmulatedEngine* engine;
    uint32_t address;
    uc_hook hook = 0;
    bool breakpoint = false;
    std::vector<std::function<void()>> actions;
  };

  void reset();
  CodePoint& code_point(uint32_t address);
  void reach(const CodePoint& point);
  void halt_before(uint32_t address, StopReason why);
  struct Watch {
    uint32_t address, length;
    WatchKind kind;
  };
  void update_instruction_hook();
  void check_watch(uint32_t address, unsigned size, bool is_write);
  void drop_translations();
  uc_err run_core();
  void stop(const std::exception_ptr& error);
  void enter_block(uint32_t address, uint32_t size);
  void charge_block(uint32_t next_pc, std::optional<uint32_t> up_to_offset);
  // charge_block for a block that ran to its end: what the block hook does for nearly every block.
  void charge_whole_block(uint32_t next_pc) {
    ++counters_.blocks;
    counters_.instructions += block_.instructions;
    const uint64_t end = block_start_ + block_.cycles_to(next_pc);
    if (end > board_.clock.now()) board_.clock.advance_to(end);
  }
  uint32_t access_pc();
  uint32_t io_read(uint32_t address, unsigned size);
  void io_write(uint32_t address, uint32_t value, unsigned size);
  void bus_fault(const BusError& e, uint32_t pc);
  void settle(uc_err err);
  void take_fault(Fault fault);
  void lock_up(const std::string& why);
  void skip_delay();
  bool step_blocks(uint32_t address);
  bool worth_stepping(uint32_t address);
  uint8_t* short_sessions_at(uint32_t address);  // nullptr outside the flash
  void note_session(uint32_t address, int blocks_run, bool skipped);
  uint64_t skip_passes(const RepeatingPass& pass, uint64_t most, ThumbState& state);
  void expect_next_pass(SkippedLoop& loop, const ThumbState& state);
  bool starts_as_expected(const SkippedLoop& loop, const ThumbState& state);
  bool hooked(uint32_t start, uint32_t size) const;  // a code point in the range
  class StepMemory;
  void plant_pending_code();

  Board& board_;
  ElfImage image_;
  std::vector<uint8_t> flash_;  // the chip's flash as it stands: the image, and any code planted since
  UnicornCore core_;
  EmulatedRam ram_;
  BlockCosts costs_;
  StackWatch stack_;
  std::optional<DelayLoop> delay_loop_;
  bool skip_delays_ = true;
  IoRegion io_regions_[3];
  std::map<uint32_t, std::unique_ptr<CodePoint>> code_points_;  // stable addresses for Unicorn's hooks
  bool stop_on_faults_ = false;
  bool step_polls_ = true;
  bool skip_polls_ = true;
  PollPass recorded_passes_[2];  // the stepper's, kept for their buffers
  // By the halfword of the flash a session starts at: how many sessions in
  // a row there ran too few blocks to repay handing the core over (from
  // kShortSessionsToGiveUp on, a count of the chances let go).
  std::vector<uint8_t> short_sessions_;
  RepeatedReads reads_;
  uint64_t bus_accesses_ = 0;          // by the core (or the stepper) so far
  uint64_t bus_accesses_at_loop_ = 0;  // when a loop's back edge was last seen
  std::function<void()> look_at_access_;  // at_next_access's, still waiting
  std::unique_ptr<FirmwareView> view_;

  // The run in progress.
  uint64_t stop_at_ = 0;
  BlockCost block_;             // the block entered last
  bool block_running_ = false;  // it was let run (not stopped at its start)
  uint64_t block_start_ = 0;    // board cycle at its start
  uint32_t accesses_in_block_ = 0;
  std::vector<uint8_t> outside_code_;  // the bytes of a block outside the flash
  bool check_sp_ = false;       // the stack pointer may have moved: look at it at the next block
  bool stopping_ = false;       // a stop is requested; let nothing more happen
  bool delay_suppressed_ = false;  // run the next pass of the loop instead
  std::exception_ptr error_;
  std::optional<Fault> pending_fault_;
  // Where the core goes on: the block the hook refused, or the instruction a
  // breakpoint stopped before. (Unicorn leaves its PC register stale after a
  // stop in a block hook once any code hook exists.)
  std::optional<uint32_t> resume_at_;
  // The instruction inside block_ the core stopped before: the block goes on
  // from there as the same block, so its timing is the block's whole.
  std::optional<uint32_t> cut_at_;
  std::optional<uint32_t> pass_breakpoint_at_;  // the breakpoint the resumed run starts on
  StopReason stop_reason_ = StopReason::time_reached;

  // The debugger's instruction hook, and what it is there for.
  uc_hook instruction_hook_ = 0;
  uc_hook ram_hook_ = 0;
  bool stepping_ = false;
  int steps_left_ = 0;           // instructions the step still runs
  std::vector<Watch> watches_;
  std::optional<WatchHit> pending_watch_;  // an access was watched: stop at the next instruction
  WatchHit watch_hit_;

  struct PlantedCode {
    uint32_t address;
    uint64_t at;
  };
  std::optional<PlantedCode> plant_;

  std::vector<Fault> faults_;
  bool locked_up_ = false;
  std::string lockup_reason_;
  EmulationCounters counters_;
};

}  // namespace sim
