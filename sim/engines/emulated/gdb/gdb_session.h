// A debugging session of GDB on the emulated chip, while a flight runs.
//
// The session runs the engine of each power-on to its end. Halted, it
// serves GDB's packets and the world stands still with the core (the board's
// clock, the models, the physics and the transmitter only move when the core
// runs); running, it runs the core a millisecond at a time and looks for
// Ctrl-C in between. A stop and a resume are invisible to the image, so a
// flight logs the same with a debugger attached as without one.
//
// Stops reported to GDB: a breakpoint or a step (SIGTRAP), a watchpoint
// (SIGTRAP with the data address), Ctrl-C (SIGINT), a fault entering the
// HardFault handler, a lockup or the stack pointer leaving the stack
// (SIGSEGV; SIGILL for an undefined instruction), and the flight's end
// (exit 0).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

#include "engines/emulated/emulated_engine.h"
#include "engines/emulated/gdb/gdb_connection.h"

namespace sim::gdb {

class GdbSession {
 public:
  // `events` gives the flight's timeline so far, for `monitor events`.
  GdbSession(GdbConnection& connection, std::function<std::string()> events);

  // Runs `engine` (a power-on) until the board's clock reaches `until`,
  // under the debugger. The first power-on starts halted at the reset
  // vector and waits for GDB to connect. Returns early when GDB kills the
  // flight (see killed()).
  void run(EmulatedEngine& engine, uint64_t until);
  // The flight is over: GDB hears that the program exited.
  void finish();
  bool killed() const { return mode_ == Mode::killed; }

 private:
  enum class Mode { halted, running, stepping, detached, killed };
  static constexpr uint64_t kRunSlice = 48000;  // cycles the core runs between looks for Ctrl-C (1 ms)

  // ---- the run loop (gdb_session.cpp)
  void run_slice(uint64_t until);
  void stopped(StopReason why);
  void halt(const std::string& stop_reply);
  void let_go();  // the debugger is gone: breakpoints and watchpoints off, the flight goes on
  void apply_points();

  // ---- packets (gdb_commands.cpp)
  void serve_packet();
  std::string handle(std::string_view packet);
  std::string resume(std::string_view action);
  std::string set_point(std::string_view args, bool insert);
  std::string transfer_features(std::string_view args);

  // ---- registers and memory (target_access.cpp)
  std::string read_registers();
  std::string write_registers(std::string_view hex);
  std::string read_register(std::string_view args);
  std::string write_register(std::string_view args);
  std::string read_memory(std::string_view args);
  std::string write_memory(std::string_view args, bool binary);

  // ---- monitor commands (monitor_commands.cpp)
  std::string monitor(std::string_view hex_command);
  void say(const std::string& text);  // console output to GDB

  GdbConnection& connection_;
  std::function<std::string()> events_;
  EmulatedEngine* engine_ = nullptr;
  Mode mode_ = Mode::halted;
  bool first_power_on_ = true;
  bool lockup_reported_ = false;
  bool stack_overflow_reported_ = false;
  std::string last_stop_ = "S05";
  std::optional<uint64_t> run_for_until_;  // `monitor run-for` in progress: its end, and its reply owed
  std::chrono::steady_clock::time_point last_keepalive_{};
  std::set<uint32_t> breakpoints_;
  std::set<std::tuple<uint32_t, uint32_t, WatchKind>> watchpoints_;
};

}  // namespace sim::gdb
