// `monitor` commands (qRcmd): the simulated world seen and moved from the
// debugger.
//   time                      the board's time
//   run-for SECONDS           run this much simulated time, then halt
//   events                    the flight's timeline so far
//   fault undefined-instruction FUNCTION
//                             the function's first instruction becomes udf #0 now
//   fault bus-error ADDRESS   every access to the word at ADDRESS is refused from now on
//   stack                     the stack's use so far
//   help
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "board/bus.h"
#include "engines/emulated/gdb/gdb_session.h"
#include "engines/emulated/gdb/rsp_framing.h"

namespace sim::gdb {

namespace {

constexpr const char* kHelp =
    "monitor commands:\n"
    "  time                                   the simulated time\n"
    "  run-for SECONDS                        run this much simulated time, then halt\n"
    "  events                                 the flight's timeline so far\n"
    "  fault undefined-instruction FUNCTION   the function's first instruction becomes undefined now\n"
    "  fault bus-error ADDRESS                every access to the word at ADDRESS is refused from now on\n"
    "  stack                                  the stack's use so far\n"
    "(after run-for, `maintenance flush register-cache` shows the registers where the core stopped)\n";

}  // namespace

void GdbSession::say(const std::string& text) {
  // One O packet per piece: a packet stays well under the size GDB takes.
  for (size_t at = 0; at < text.size(); at += 1000) {
    std::string piece = text.substr(at, 1000);
    connection_.send("O" + to_hex(reinterpret_cast<const uint8_t*>(piece.data()), piece.size()));
  }
}

std::string GdbSession::monitor(std::string_view hex_command) {
  std::optional<std::vector<uint8_t>> bytes = from_hex(hex_command);
  if (!bytes) return "E01";
  std::istringstream words(std::string(bytes->begin(), bytes->end()));
  std::string command;
  words >> command;
  EmulatedEngine& engine = *engine_;
  char line[160];
  if (command == "time") {
    std::snprintf(line, sizeof line, "simulated time %.6f s (board cycle %llu)\n", engine.board().clock.now_seconds(),
                  static_cast<unsigned long long>(engine.board().clock.now()));
    say(line);
    return "OK";
  }
  if (command == "run-for") {
    std::string amount;
    words >> amount;
    char* end = nullptr;
    double seconds_to_run = std::strtod(amount.c_str(), &end);
    if (amount.empty() || *end != '\0' || !(seconds_to_run > 0) || seconds_to_run > 3600) {
      say("run-for: '" + amount + "' is not a number of seconds (0 .. 3600)\n");
      return "OK";
    }
    run_for_until_ = engine.board().clock.now() + seconds(seconds_to_run);
    mode_ = Mode::running;
    return "";  // the reply comes when the time has run
  }
  if (command == "events") {
    std::string timeline = events_ ? events_() : std::string();
    say(timeline.empty() ? "no events yet\n" : timeline);
    return "OK";
  }
  if (command == "fault") {
    std::string kind, what;
    words >> kind >> what;
    try {
      if (kind == "undefined-instruction" && !what.empty()) {
        engine.plant_undefined_instruction(what, engine.board().clock.now());
        say("the first instruction of " + what + " is undefined from now on\n");
        return "OK";
      }
      std::optional<uint32_t> address = hex_number(what.substr(what.rfind('x') == 1 ? 2 : 0));
      if (kind == "bus-error" && address) {
        engine.board().bus.refuse(*address, "refused (a fault injected from the debugger)");
        say("every access to the word at " + what + " is refused from now on\n");
        return "OK";
      }
    } catch (const std::exception& e) {
      say(std::string(e.what()) + "\n");
      return "OK";
    }
    say("fault: give 'undefined-instruction FUNCTION' or 'bus-error ADDRESS'\n");
    return "OK";
  }
  if (command == "stack") {
    StackUse use = engine.stack_use();
    std::snprintf(line, sizeof line, "stack: %u of %u bytes used (paint), lowest sp 0x%08x%s\n", use.high_water,
                  use.size(), use.lowest_sp, use.overflowed ? ", it left the stack" : "");
    say(line);
    return "OK";
  }
  if (command.empty() || command == "help") {
    say(kHelp);
    return "OK";
  }
  say("unknown monitor command '" + command + "'\n" + kHelp);
  return "OK";
}

}  // namespace sim::gdb
