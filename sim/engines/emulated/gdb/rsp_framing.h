// The framing of GDB's remote serial protocol: a packet is
// `$payload#cc` with `cc` the modulo-256 sum of the payload's bytes in two
// hex digits; the receiver answers `+` (received) or `-` (send again); a
// lone 0x03 byte outside a packet is an interrupt (Ctrl-C). In binary data
// `$`, `#`, `}` and `*` are sent as `}` followed by the byte xor 0x20.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim::gdb {

uint8_t checksum(std::string_view payload);
// The payload framed for sending. Binary data in it must be escaped
// already (escape_binary); text holds none of `$#}*`.
std::string frame(std::string_view payload);
// Binary data as a payload carries it, and back.
std::string escape_binary(std::string_view data);
std::string unescape_binary(std::string_view data);

// Bytes as hex digit pairs, in memory order; and back (nothing on a bad digit).
std::string to_hex(const uint8_t* bytes, size_t size);
std::optional<std::vector<uint8_t>> from_hex(std::string_view text);
// A 32-bit register as the target's memory holds it (little-endian), in hex; and back.
std::string register_hex(uint32_t value);
std::optional<uint32_t> register_from_hex(std::string_view text);
// A plain hex number (addresses, lengths); nothing unless the whole text is one.
std::optional<uint32_t> hex_number(std::string_view text);

// The reply to a packet whose arguments do not parse.
inline constexpr const char* kBadArguments = "E01";

// What came in from the debugger.
struct Incoming {
  enum class Kind { packet, interrupt, ack, nak, bad_packet } kind;
  std::string payload;  // a packet's, unescaped of nothing (binary payloads unescape themselves)
  std::string problem;  // what was wrong with a bad packet
};

// Splits the byte stream from the debugger into packets, acks and interrupts.
class PacketReader {
 public:
  // Takes one byte; returns what it completed, if anything.
  std::optional<Incoming> feed(char byte);

 private:
  enum class State { idle, payload, checksum_high, checksum_low } state_ = State::idle;
  std::string payload_;
  bool escaped_ = false;
  int checksum_high_ = 0;
  static constexpr size_t kMaxPayload = size_t{64} * 1024;
};

}  // namespace sim::gdb
