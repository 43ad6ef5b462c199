// The packets of the remote serial protocol the server answers, as GDB
// speaks them to a Cortex-M target; an unknown packet gets the empty reply
// the protocol asks for, a malformed one an error.
#include <cstdio>
#include <string>

#include "engines/emulated/gdb/gdb_session.h"
#include "engines/emulated/gdb/rsp_framing.h"
#include "engines/emulated/gdb/target_description.h"

namespace sim::gdb {

namespace {

bool starts(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

void GdbSession::serve_packet() {
  std::optional<Incoming> in = connection_.next();
  if (!in) return;  // gone: the run loop lets the flight go on
  if (in->kind == Incoming::Kind::interrupt) return;  // already halted
  if (in->payload == "QStartNoAckMode") {  // answered while acknowledgements still run, then off
    connection_.send("OK");
    connection_.stop_acknowledging();
    return;
  }
  std::string reply = handle(in->payload);
  if (mode_ == Mode::halted || mode_ == Mode::detached || mode_ == Mode::killed) {
    if (!(mode_ == Mode::killed && reply.empty())) connection_.send(reply);
  }
  if (mode_ == Mode::detached) connection_.close_debugger();
}

std::string GdbSession::handle(std::string_view packet) {
  if (packet.empty()) return "";
  const char command = packet[0];
  const std::string_view args = packet.substr(1);
  switch (command) {
    case '?': return last_stop_;
    case 'g': return read_registers();
    case 'G': return write_registers(args);
    case 'p': return read_register(args);
    case 'P': return write_register(args);
    case 'm': return read_memory(args);
    case 'M': return write_memory(args, false);
    case 'X': return write_memory(args, true);
    case 'Z': return set_point(args, true);
    case 'z': return set_point(args, false);
    case 'c':
    case 'C': return resume("c");
    case 's':
    case 'S': return resume("s");
    case 'H':               // the one thread, for whatever comes next
    case 'T': return "OK";  // the one thread is alive
    case 'D':
      let_go();
      return "OK";
    case 'k':
      mode_ = Mode::killed;
      return "";
    default: break;
  }
  if (starts(packet, "qSupported")) return "PacketSize=4000;qXfer:features:read+;QStartNoAckMode+;vContSupported+";
  if (starts(packet, "qXfer:features:read:")) return transfer_features(packet.substr(20));
  if (packet == "qAttached") return "1";
  if (packet == "qC") return "QC1";
  if (packet == "qfThreadInfo") return "m1";
  if (packet == "qsThreadInfo") return "l";
  if (starts(packet, "qSymbol")) return "OK";
  if (starts(packet, "qRcmd,")) return monitor(packet.substr(6));
  if (packet == "vCont?") return "vCont;c;C;s;S";
  if (starts(packet, "vCont;")) return resume(packet.substr(6, 1));
  if (packet == "vKill" || starts(packet, "vKill;")) {
    mode_ = Mode::killed;
    return "OK";
  }
  return "";
}

// `c`, `s`, or the first action of a vCont (the one thread).
std::string GdbSession::resume(std::string_view action) {
  if (action == "c" || action == "C") {
    mode_ = Mode::running;
  } else if (action == "s" || action == "S") {
    mode_ = Mode::stepping;
  } else {
    return kBadArguments;
  }
  return "";
}

// Z/z TYPE,ADDRESS,KIND: breakpoints (0 software, 1 hardware, both kept by
// the engine) and watchpoints (2 write, 3 read, 4 access).
std::string GdbSession::set_point(std::string_view args, bool insert) {
  size_t first = args.find(','), second = args.find(',', first + 1);
  if (first != 1 || second == std::string_view::npos) return kBadArguments;
  std::optional<uint32_t> address = hex_number(args.substr(first + 1, second - first - 1));
  size_t end = args.find(';', second + 1);
  std::optional<uint32_t> kind = hex_number(args.substr(second + 1, end == std::string_view::npos ? end : end - second - 1));
  if (!address || !kind) return kBadArguments;
  switch (args[0]) {
    case '0':
    case '1':
      if (insert) {
        breakpoints_.insert(*address & ~1u);
        engine_->break_at(*address);
      } else {
        breakpoints_.erase(*address & ~1u);
        engine_->clear_break(*address);
      }
      return "OK";
    case '2':
    case '3':
    case '4': {
      WatchKind watch = args[0] == '2' ? WatchKind::write : args[0] == '3' ? WatchKind::read : WatchKind::access;
      auto point = std::make_tuple(*address, *kind, watch);
      if (insert) {
        watchpoints_.insert(point);
        engine_->watch(*address, *kind, watch);
      } else {
        watchpoints_.erase(point);
        engine_->unwatch(*address, *kind, watch);
      }
      return "OK";
    }
    default: return "";  // not supported
  }
}

// qXfer:features:read:ANNEX:OFFSET,LENGTH
std::string GdbSession::transfer_features(std::string_view args) {
  size_t colon = args.find(':');
  if (colon == std::string_view::npos || args.substr(0, colon) != "target.xml") return "E00";
  std::string_view range = args.substr(colon + 1);
  size_t comma = range.find(',');
  if (comma == std::string_view::npos) return kBadArguments;
  std::optional<uint32_t> offset = hex_number(range.substr(0, comma)), length = hex_number(range.substr(comma + 1));
  if (!offset || !length) return kBadArguments;
  const std::string& xml = target_description_xml();
  if (*offset >= xml.size()) return "l";
  std::string part = xml.substr(*offset, *length);
  return (*offset + part.size() >= xml.size() ? "l" : "m") + escape_binary(part);
}

}  // namespace sim::gdb
