// The run loop: the core started, stopped and settled until the board's
// clock reaches the cycle asked for.
#include "engines/emulated/emulated_engine.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <utility>

#include "engines/emulated/emulated_chip_map.h"
#include "engines/emulated/exception_frame.h"

namespace sim {

using namespace emulated_chip;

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
      bool faulted = false;
      stop_reason_ = StopReason::time_reached;
      try {
        settle(run_core());
        // A fault is taken even when an error ends the run, so the run can go on from it.
        if (pending_fault_) {
          take_fault(*std::exchange(pending_fault_, std::nullopt));
          faulted = true;
        }
      } catch (...) {
        if (!error_) error_ = std::current_exception();  // the first error is the one to report
      }
      if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
      if ((faulted && stop_on_faults_ && !locked_up_) || stop_reason_ != StopReason::time_reached) {
        account();
        return faulted && stop_on_faults_ ? StopReason::fault : stop_reason_;
      }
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
  uint32_t pc = core_.reg(UC_ARM_REG_PC);
  if (pass_breakpoint_at_ != pc) pass_breakpoint_at_.reset();
  return uc_emu_start(core_.handle(), pc | 1u, 0, 0, 0);
}

void EmulatedEngine::stop(const std::exception_ptr& error) {
  if (error && !error_) error_ = error;
  stopping_ = true;
  uc_emu_stop(core_.handle());
}

// Brings the clock to where the core stopped and notes a fault Unicorn reported.
void EmulatedEngine::settle(uc_err err) {
  std::optional<uint32_t> resume = std::exchange(resume_at_, std::nullopt);
  if (err == UC_ERR_OK && resume) core_.set_reg(UC_ARM_REG_PC, *resume | 1u);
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

}  // namespace sim
