// The core's registers and the chip's memory as the debugger reads and
// writes them. Flash and RAM come from the core; everything else on the bus
// (peripheral registers, the calibration page) is read through the models'
// side-effect-free peek, so a look never changes what the firmware sees. A
// write goes where a store of the core would go, with its effects.
#include <algorithm>
#include <vector>

#include "board/bus.h"
#include "engines/emulated/gdb/gdb_session.h"
#include "engines/emulated/gdb/rsp_framing.h"
#include "engines/emulated/gdb/target_description.h"
#include "memory_map.h"

namespace sim::gdb {

namespace {

constexpr const char* kNoMemory = "E14";  // EFAULT
constexpr uint32_t kMostBytes = 0x800;    // in one m packet (the reply stays under PacketSize)

bool in_core_memory(uint32_t address, uint32_t size) {
  auto within = [&](uint32_t base, uint32_t length) {
    return address >= base && size <= length && address - base <= length - size;
  };
  return within(FLASH_BASE, CALIBRATION_PAGE - FLASH_BASE) || within(SRAM_BASE, SRAM_SIZE);
}

// "ADDRESS,LENGTH" up to `end`.
std::optional<std::pair<uint32_t, uint32_t>> address_and_length(std::string_view text) {
  size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::optional<uint32_t> address = hex_number(text.substr(0, comma)), length = hex_number(text.substr(comma + 1));
  if (!address || !length) return std::nullopt;
  return std::make_pair(*address, *length);
}

uint32_t register_value(const EmulatedEngine& engine, const TargetRegister& r) {
  uint32_t value = engine.reg(r.unicorn_id);
  if (r.unicorn_id == UC_ARM_REG_PC) value &= ~1u;
  return value;
}

void set_register(EmulatedEngine& engine, const TargetRegister& r, uint32_t value) {
  engine.set_reg(r.unicorn_id, r.unicorn_id == UC_ARM_REG_PC ? value | 1u : value);
}

}  // namespace

std::string GdbSession::read_registers() {
  std::string out;
  for (const TargetRegister& r : target_registers()) out += register_hex(register_value(*engine_, r));
  return out;
}

std::string GdbSession::write_registers(std::string_view hex) {
  const std::vector<TargetRegister>& registers = target_registers();
  if (hex.size() < size_t{8} * 17) return kBadArguments;  // the core registers at least
  for (size_t n = 0; n < registers.size() && 8 * (n + 1) <= hex.size(); ++n) {
    std::optional<uint32_t> value = register_from_hex(hex.substr(8 * n, 8));
    if (!value) return kBadArguments;
    set_register(*engine_, registers[n], *value);
  }
  return "OK";
}

std::string GdbSession::read_register(std::string_view args) {
  std::optional<uint32_t> n = hex_number(args);
  if (!n) return kBadArguments;
  if (*n >= target_registers().size()) return "E00";
  return register_hex(register_value(*engine_, target_registers()[*n]));
}

std::string GdbSession::write_register(std::string_view args) {
  size_t equals = args.find('=');
  if (equals == std::string_view::npos) return kBadArguments;
  std::optional<uint32_t> n = hex_number(args.substr(0, equals));
  std::optional<uint32_t> value = register_from_hex(args.substr(equals + 1));
  if (!n || !value) return kBadArguments;
  if (*n >= target_registers().size()) return "E00";
  set_register(*engine_, target_registers()[*n], *value);
  return "OK";
}

// As many of the bytes as can be read; an error when not even the first.
std::string GdbSession::read_memory(std::string_view args) {
  auto range = address_and_length(args);
  if (!range) return kBadArguments;
  auto [address, length] = *range;
  length = std::min(length, kMostBytes);
  if (length == 0) return "";
  if (in_core_memory(address, length)) {
    std::vector<uint8_t> bytes = engine_->read_memory(address, length);
    return to_hex(bytes.data(), bytes.size());
  }
  std::vector<uint8_t> bytes;
  Bus& bus = engine_->board().bus;
  for (uint32_t at = address; at - address < length; ++at) {
    if (in_core_memory(at, 1)) {
      bytes.push_back(engine_->read_memory(at, 1)[0]);
      continue;
    }
    std::optional<uint32_t> word = bus.peek(at & ~3u, 4);
    if (!word) break;
    bytes.push_back(static_cast<uint8_t>(*word >> (8 * (at & 3u))));
  }
  if (bytes.empty()) return kNoMemory;
  return to_hex(bytes.data(), bytes.size());
}

// M ADDRESS,LENGTH:HEX or X ADDRESS,LENGTH:BINARY
std::string GdbSession::write_memory(std::string_view args, bool binary) {
  size_t colon = args.find(':');
  if (colon == std::string_view::npos) return kBadArguments;
  auto range = address_and_length(args.substr(0, colon));
  if (!range) return kBadArguments;
  auto [address, length] = *range;
  std::vector<uint8_t> bytes;
  if (binary) {
    std::string data = unescape_binary(args.substr(colon + 1));
    bytes.assign(data.begin(), data.end());
  } else {
    std::optional<std::vector<uint8_t>> decoded = from_hex(args.substr(colon + 1));
    if (!decoded) return kBadArguments;
    bytes = std::move(*decoded);
  }
  if (bytes.size() != length) return kBadArguments;
  if (length == 0) return "OK";
  if (engine_->write_memory(address, bytes)) return "OK";
  // A peripheral: the widest aligned stores that fit, as the core would make them.
  try {
    Bus& bus = engine_->board().bus;
    for (uint32_t done = 0; done < length;) {
      uint32_t at = address + done;
      unsigned size = (at % 4 == 0 && length - done >= 4) ? 4 : (at % 2 == 0 && length - done >= 2) ? 2 : 1;
      uint32_t value = 0;
      for (unsigned i = 0; i < size; ++i) value |= static_cast<uint32_t>(bytes[done + i]) << (8 * i);
      bus.write(at, value, size);
      done += size;
    }
  } catch (const BusError&) {
    return kNoMemory;
  }
  return "OK";
}

}  // namespace sim::gdb
