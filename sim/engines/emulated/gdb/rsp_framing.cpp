/*
 * Turns reply payloads into checksummed packets and bytes into hex, and takes the debugger's
 * stream apart again one byte at a time. The functions keep nothing between calls, but
 * PacketReader does, so one reader must see the whole stream in order. A packet it returns has had
 * its checksum compared but still carries its escapes; binary arguments then go through
 * unescape_binary, textual ones through the hex parsers. Those return nothing on bad input, not a
 * partial value.
 */
#include "engines/emulated/gdb/rsp_framing.h"

#include <cstdio>

namespace sim::gdb {

namespace {

// Takes either case. Callers must test for -1 before they shift the digit into a value.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char kDigits[] = "0123456789abcdef";

bool needs_escape(char c) { return c == '$' || c == '#' || c == '}' || c == '*'; }

}  // namespace

uint8_t checksum(std::string_view payload) {
  unsigned sum = 0;
  for (char c : payload) sum += static_cast<uint8_t>(c);
  return static_cast<uint8_t>(sum);
}

std::string frame(std::string_view payload) {
  // The sum covers the bytes as sent, so escaping has to come before framing. "OK" gives 0x4f +
  // 0x4b = 0x9a and leaves as `$OK#9a`.
  uint8_t sum = checksum(payload);
  std::string out = "$" + std::string(payload) + "#";
  out += kDigits[sum >> 4];
  out += kDigits[sum & 15];
  return out;
}

std::string escape_binary(std::string_view data) {
  std::string out;
  out.reserve(data.size());
  for (char c : data) {
    if (needs_escape(c)) {
      out += '}';
      out += static_cast<char>(c ^ 0x20);
    } else {
      out += c;
    }
  }
  return out;
}

std::string unescape_binary(std::string_view data) {
  std::string out;
  out.reserve(data.size());
  for (size_t i = 0; i < data.size(); ++i) {
    // The byte after `}` is consumed here, so it is not taken for an escape itself: `}]` gives
    // back one `}`. A `}` that ends the data has nothing to escape and is kept.
    if (data[i] == '}' && i + 1 < data.size()) {
      out += static_cast<char>(data[++i] ^ 0x20);
    } else {
      out += data[i];
    }
  }
  return out;
}

std::string to_hex(const uint8_t* bytes, size_t size) {
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

std::optional<std::vector<uint8_t>> from_hex(std::string_view text) {
  // Empty text passes and gives an empty vector, so callers that need bytes check the size.
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> out(text.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    int high = hex_digit(text[2 * i]), low = hex_digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return out;
}

std::string register_hex(uint32_t value) {
  // Shifts make the order independent of the host: 0x08000101 becomes "01010008".
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return to_hex(bytes, 4);
}

std::optional<uint32_t> register_from_hex(std::string_view text) {
  std::optional<std::vector<uint8_t>> bytes = from_hex(text);
  if (!bytes || bytes->size() != 4) return std::nullopt;
  const std::vector<uint8_t>& b = *bytes;
  // The top byte is widened first, since as an int it could shift into the sign bit.
  return static_cast<uint32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24);
}

std::optional<uint32_t> hex_number(std::string_view text) {
  // Eight digits fill 32 bits, so the shifts below lose nothing. The most significant digit comes
  // first, unlike in register_from_hex, and an "0x" prefix is refused.
  if (text.empty() || text.size() > 8) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    int d = hex_digit(c);
    if (d < 0) return std::nullopt;
    value = value << 4 | static_cast<uint32_t>(d);
  }
  return value;
}

std::optional<Incoming> PacketReader::feed(char byte) {
  switch (state_) {
    case State::idle:
      if (byte == '$') {
        payload_.clear();
        escaped_ = false;
        state_ = State::payload;
        return std::nullopt;
      }
      // Only between packets: within a payload 0x03 is data, as in `}` 0x03 for an escaped `#`.
      if (byte == 0x03) return Incoming{Incoming::Kind::interrupt, {}, {}};
      if (byte == '+') return Incoming{Incoming::Kind::ack, {}, {}};
      if (byte == '-') return Incoming{Incoming::Kind::nak, {}, {}};
      return std::nullopt;  // noise between packets
    case State::payload:
      if (byte == '#' && !escaped_) {
        state_ = State::checksum_high;
        return std::nullopt;
      }
      // An escape covers one byte. After `}}` the flag is clear again, so a following `#` ends the
      // payload.
      escaped_ = !escaped_ && byte == '}';
      payload_ += byte;
      if (payload_.size() > kMaxPayload) {
        state_ = State::idle;
        return Incoming{Incoming::Kind::bad_packet, {}, "a packet longer than " + std::to_string(kMaxPayload) + " bytes"};
      }
      return std::nullopt;
    case State::checksum_high:
      // A bad digit is kept as -1 until the second one has arrived, so that both checksum bytes
      // are consumed before the reader goes idle.
      checksum_high_ = hex_digit(byte);
      state_ = State::checksum_low;
      return std::nullopt;
    case State::checksum_low: {
      state_ = State::idle;
      int low = hex_digit(byte);
      if (checksum_high_ < 0 || low < 0) return Incoming{Incoming::Kind::bad_packet, {}, "a checksum that is not hex"};
      unsigned sent = static_cast<unsigned>(checksum_high_ << 4 | low);
      if (sent != checksum(payload_)) {
        char why[64];
        std::snprintf(why, sizeof why, "checksum %02x where the payload sums to %02x", sent, checksum(payload_));
        return Incoming{Incoming::Kind::bad_packet, {}, why};
      }
      return Incoming{Incoming::Kind::packet, payload_, {}};
    }
  }
  return std::nullopt;
}

}  // namespace sim::gdb
