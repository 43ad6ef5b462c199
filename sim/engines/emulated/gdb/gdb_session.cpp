/*
 * Drives the emulated engine on behalf of a debugger, one call of run() for each stretch up to a
 * given cycle. run() loops over the mode: halted, it serves packets, which may change the mode;
 * running or stepping, it advances the engine in slices; detached, it lets the engine run freely.
 * A slice cut short by the engine goes through stopped() to halt(), which answers GDB and returns
 * the loop to serving packets. Breakpoints, watchpoints and the mode live in the session and carry
 * over to the next run().
 */
#include "engines/emulated/gdb/gdb_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

#include "engines/emulated/gdb/rsp_framing.h"

namespace sim::gdb {

namespace {

constexpr const char* kSigtrap = "05";
constexpr const char* kSigint = "02";
constexpr const char* kSigsegv = "0b";
constexpr const char* kSigill = "04";

}  // namespace

GdbSession::GdbSession(GdbConnection& connection, std::function<std::string()> events)
    : connection_(connection), events_(std::move(events)) {}

// Needs engine_ set; run() repeats it at its start because the engine passed in may not hold the
// points yet.
void GdbSession::apply_points() {
  for (uint32_t address : breakpoints_) engine_->break_at(address);
  for (const auto& [address, length, kind] : watchpoints_) engine_->watch(address, length, kind);
}

void GdbSession::run(EmulatedEngine& engine, uint64_t until) {
  engine_ = &engine;
  lockup_reported_ = false;
  stack_overflow_reported_ = false;
  engine.stop_on_faults(true);
  apply_points();
  // Only the first run waits for a debugger and halts; a later one goes on in the mode left by the
  // one before.
  if (std::exchange(first_power_on_, false)) {
    if (!connection_.connected()) connection_.accept_debugger();
    mode_ = Mode::halted;  // at the reset vector
  }
  while (true) {
    // Checked before the mode, since a halted session without a debugger would find no packet and
    // loop for ever.
    if (!connection_.connected() && mode_ != Mode::detached && mode_ != Mode::killed) let_go();
    switch (mode_) {
      case Mode::halted: serve_packet(); break;
      case Mode::running:
      case Mode::stepping:
        if (engine.board().clock.now() >= until) return;
        run_slice(until);
        break;
      case Mode::detached:
        engine.stop_on_faults(false);
        while (engine.board().clock.now() < until) engine.run_until(until);
        return;
      case Mode::killed: return;
    }
  }
}

void GdbSession::run_slice(uint64_t until) {
  EmulatedEngine& engine = *engine_;
  // Slices bound how long a Ctrl-C waits, as the socket is polled between them.
  uint64_t target = std::min(until, engine.board().clock.now() + kRunSlice);
  if (run_for_until_) target = std::min(target, *run_for_until_);
  StopReason why = mode_ == Mode::stepping ? engine.step_instruction(target) : engine.run_until(target);
  // With a locked-up core run_until() returns lockup on each call although the clock advances;
  // after the first report that counts as time passing.
  if (why == StopReason::lockup && lockup_reported_) why = StopReason::time_reached;  // the board goes on
  if (why != StopReason::time_reached) {
    stopped(why);
    return;
  }
  StackUse stack = engine.stack_use();
  // The flag is set only when an overflow is seen, so it halts the session once per run() and the
  // debugger can continue past it.
  if (stack.overflowed && !std::exchange(stack_overflow_reported_, true)) {
    say("the stack pointer left the stack (at pc " + register_hex(stack.overflow_pc) + ", little-endian)\n");
    halt(std::string("T") + kSigsegv);
    return;
  }
  // The command ends with its own OK instead of a stop reply, so last_stop_ keeps its earlier
  // value.
  if (run_for_until_ && engine.board().clock.now() >= *run_for_until_) {
    run_for_until_.reset();
    char text[64];
    std::snprintf(text, sizeof text, "stopped at %.6f s\n", engine.board().clock.now_seconds());
    say(text);
    connection_.send("OK");
    mode_ = Mode::halted;
    return;
  }
  if (run_for_until_) {
    // GDB waits for the command's reply with a timeout of its own: an empty
    // console packet now and then tells it the command still runs.
    auto now = std::chrono::steady_clock::now();
    if (now - last_keepalive_ > std::chrono::milliseconds(500)) {
      last_keepalive_ = now;
      connection_.send("O");
    }
  }
  if (connection_.interrupted()) halt(std::string("T") + kSigint);
}

void GdbSession::stopped(StopReason why) {
  const EmulatedEngine& engine = *engine_;
  switch (why) {
    case StopReason::breakpoint:
    case StopReason::step: halt(std::string("T") + kSigtrap); return;
    case StopReason::watchpoint: {
      const WatchHit& hit = engine.watch_hit();
      const char* kind = hit.kind == WatchKind::write ? "watch" : hit.kind == WatchKind::read ? "rwatch" : "awatch";
      char reply[48];
      // A write hit at 0x20000010 gives "T05watch:20000010;".
      std::snprintf(reply, sizeof reply, "T%s%s:%08x;", kSigtrap, kind, hit.address);
      halt(reply);
      return;
    }
    case StopReason::fault: {
      const Fault& f = engine.faults().back();
      say("fault: " + f.describe() + "\n");
      halt(std::string("T") + (f.kind == Fault::Kind::undefined_instruction ? kSigill : kSigsegv));
      return;
    }
    case StopReason::lockup:
      lockup_reported_ = true;
      say("the core locked up: " + engine.lockup_reason() + "\n");
      halt(std::string("T") + kSigsegv);
      return;
    case StopReason::time_reached: return;
  }
}

void GdbSession::halt(const std::string& stop_reply) {
  mode_ = Mode::halted;
  // Kept for the `?` packet, which asks for the last stop again.
  last_stop_ = stop_reply;
  if (run_for_until_) {  // stopped inside `monitor run-for`: the command's reply is what GDB waits for
    run_for_until_.reset();
    char text[80];
    std::snprintf(text, sizeof text, "stopped early at %.6f s (%s)\n", engine_->board().clock.now_seconds(),
                  stop_reply.c_str());
    say(text);
    connection_.send("OK");
    return;
  }
  connection_.send(stop_reply);
}

// Clears the points from the engine and from the session, so the next run() does not set them
// again. The connection is left open, which lets a detach packet still get its reply.
void GdbSession::let_go() {
  std::fprintf(stderr, "gdb server: no debugger any more; the flight goes on without breakpoints\n");
  for (uint32_t address : breakpoints_) engine_->clear_break(address);
  for (const auto& [address, length, kind] : watchpoints_) engine_->unwatch(address, length, kind);
  breakpoints_.clear();
  watchpoints_.clear();
  run_for_until_.reset();
  mode_ = Mode::detached;
}

void GdbSession::finish() {
  // GDB awaits a stop reply only after a resume; W00 tells it that the program exited with status
  // 0.
  if (mode_ == Mode::running || mode_ == Mode::stepping) {
    if (run_for_until_) connection_.send("OK");
    connection_.send("W00");
  }
  connection_.close_debugger();
}

}  // namespace sim::gdb
