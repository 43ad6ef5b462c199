// The Bayang receiver fed arbitrary packet sequences through the transceiver.
//
// Input: a sequence of 17-byte records (a trailing partial record is ignored):
//   byte 0      delay in ms of board time before the packet is sent
//   byte 1      RF channel: bit 7 set sends on the channel the transceiver is
//               tuned to at that moment, otherwise bits 6..0 are the channel
//   bytes 2..16 the 15-byte payload
// Each packet goes into the board's air to the receive address the firmware
// has set, and `checkrx()` runs every 1 ms of board time, as the main loop
// calls it. After every call the receiver's rules are checked against a
// decoder of the packet format kept here.
//
// Power-up state per input: a fresh Board (every model at its reset state)
// with a NativePort, and every global of the receiver (rx_bayang_protocol)
// and of the time base (drv_time) set back to zero. Those are all the
// firmware globals that gpio_init, spi_init, time_init, rx_init and checkrx
// read or write: the SPI and transceiver drivers keep no state of their own,
// and the register blocks only hold the registers' fixed addresses.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include "pcb/board.h"
#include "drv_gpio.h"
#include "drv_spi.h"
#include "drv_time.h"
#include "engines/native/native_port.h"
#include "fuzz_check.h"
#include "rx_bayang_protocol.h"

namespace {

using Payload = std::array<uint8_t, 15>;

constexpr std::size_t kRecordSize = 17;
constexpr uint8_t kOnTunedChannel = 0x80;
// Board time one input may take: past the one-second failsafe several times over.
constexpr uint64_t kMaxInputMs = 4000;
// Polls after the last packet, so that it is read.
constexpr int kDrainMs = 20;

constexpr float kStickMax = 511.0f / 512.0f;
constexpr float kThrottleScale = 0.000976562f;

// The packet format, decoded independently of the firmware.
struct Decoded {
  float rx[4];
  uint8_t aux[4];
};

std::optional<Decoded> reference_decode(const int* p) {
  if (p[0] != 0xA5) return std::nullopt;
  unsigned sum = 0;
  for (int i = 0; i < 14; ++i) sum += static_cast<unsigned>(p[i]);
  if ((sum & 0xFFu) != static_cast<unsigned>(p[14])) return std::nullopt;
  auto raw = [p](int at) { return (p[at] & 3) * 256 + p[at + 1]; };
  Decoded d{};
  d.rx[0] = static_cast<float>(raw(4) - 512) / 512.0f;
  d.rx[1] = static_cast<float>(raw(6) - 512) / 512.0f;
  d.rx[2] = static_cast<float>(raw(10) - 512) / 512.0f;
  d.rx[3] = static_cast<float>(raw(8)) * kThrottleScale;
  d.aux[0] = (p[2] >> 3) & 1;
  d.aux[1] = p[1] == 0xFA ? 1 : 0;
  d.aux[2] = (p[2] >> 1) & 1;
  d.aux[3] = p[2] & 1;
  return d;
}

// The receiver's outputs and state as one call leaves them.
struct ReceiverState {
  float rx[4];
  uint8_t aux[AUXNUMBER], lastaux[AUXNUMBER], auxchange[AUXNUMBER];
  int rxmode;
  uint32_t failsafetime;

  static ReceiverState now() {
    ReceiverState s;
    std::memcpy(s.rx, ::rx, sizeof s.rx);
    std::memcpy(s.aux, ::aux, sizeof s.aux);
    std::memcpy(s.lastaux, ::lastaux, sizeof s.lastaux);
    std::memcpy(s.auxchange, ::auxchange, sizeof s.auxchange);
    s.rxmode = ::rxmode;
    s.failsafetime = ::failsafetime;
    return s;
  }
  bool same_switches(const ReceiverState& o) const {
    return std::memcmp(aux, o.aux, sizeof aux) == 0 && std::memcmp(lastaux, o.lastaux, sizeof lastaux) == 0 &&
           std::memcmp(auxchange, o.auxchange, sizeof auxchange) == 0;
  }
  bool same_sticks(const ReceiverState& o) const { return std::memcmp(rx, o.rx, sizeof rx) == 0; }
};

void reset_receiver_globals() {
  rxmode = 0;
  chan = 0;
  std::memset(rfchannel, 0, sizeof rfchannel);
  failsafe = 0;
  lastrxtime = 0;
  failsafetime = 0;
  std::memset(rx, 0, sizeof rx);
  std::memset(aux, 0, sizeof aux);
  std::memset(lastaux, 0, sizeof lastaux);
  std::memset(auxchange, 0, sizeof auxchange);
  std::memset(rxdata, 0, sizeof rxdata);
  globalticks = 0;
  lastticks = 0;
}

class ReceiverRun {
 public:
  ReceiverRun() {
    board_.xn297.set_frame_logging(false);
    reset_receiver_globals();
    gpio_init();
    spi_init();
    time_init();
    rx_init();
  }

  void send(uint8_t channel_byte, const Payload& payload) {
    sim::RadioPacket packet;
    packet.channel = (channel_byte & kOnTunedChannel) ? board_.xn297.rf_channel() : (channel_byte & 0x7F);
    packet.address = board_.xn297.rx_address();
    packet.payload.assign(payload.begin(), payload.end());
    board_.air.transmit(std::move(packet));
    sent_.insert(payload);
  }

  // Polls once per millisecond; false once the input's board time is used up.
  bool poll_for(int ms) {
    for (int i = 0; i < ms; ++i) {
      if (elapsed_ms_ >= kMaxInputMs) return false;
      board_.clock.advance(sim::milliseconds(1));
      ++elapsed_ms_;
      checked_poll();
    }
    return true;
  }

 private:
  void checked_poll() {
    const ReceiverState before = ReceiverState::now();
    const std::size_t queued_before = board_.xn297.queued();
    const uint64_t received_before = board_.xn297.packets_received();
    checkrx();
    const std::size_t payloads_read =
        queued_before + (board_.xn297.packets_received() - received_before) - board_.xn297.queued();
    const ReceiverState after = ReceiverState::now();

    // At most one payload per call, and it is one that was sent.
    FUZZ_REQUIRE(payloads_read <= 1);
    if (payloads_read == 1) {
      Payload read{};
      for (int i = 0; i < 15; ++i) {
        FUZZ_REQUIRE(rxdata[i] >= 0 && rxdata[i] <= 255);
        read[i] = static_cast<uint8_t>(rxdata[i]);
      }
      FUZZ_REQUIRE(sent_.count(read) == 1);
    }

    // Binding: only a bind packet read while binding binds, and binding is for good.
    FUZZ_REQUIRE(rxmode == 0 || rxmode == 123);
    if (before.rxmode == 123) FUZZ_REQUIRE(rxmode == 123);
    if (before.rxmode == 0 && rxmode == 123) {
      FUZZ_REQUIRE(payloads_read == 1 && rxdata[0] == 0xA4);
      for (int i = 0; i < 4; ++i) bound_channels_[i] = static_cast<uint8_t>(rxdata[6 + i]);
      bound_address_.clear();
      for (int i = 0; i < 5; ++i) bound_address_.push_back(static_cast<uint8_t>(rxdata[1 + i]));
    }
    if (before.rxmode == 0 && payloads_read == 1 && rxdata[0] == 0xA4) FUZZ_REQUIRE(rxmode == 123);

    // Hopping: chan stays on 0 while binding; once bound the transceiver is
    // tuned to rfchannel[chan] at the transmitter's address, and never more
    // than the hop time-out passes without a read or a hop.
    FUZZ_REQUIRE(chan >= 0 && chan <= 3);
    if (rxmode == 0) {
      FUZZ_REQUIRE(chan == 0);
      FUZZ_REQUIRE(board_.xn297.rf_channel() == 0);
    } else {
      FUZZ_REQUIRE(std::equal(rfchannel, rfchannel + 4, bound_channels_.begin()));
      FUZZ_REQUIRE(board_.xn297.rf_channel() == (rfchannel[chan] & 0x7F));
      FUZZ_REQUIRE(board_.xn297.rx_address() == bound_address_);
      FUZZ_REQUIRE(globalticks - lastrxtime <= 13000u);
    }

    // Failsafe is exactly "more than a second since the last valid data packet".
    FUZZ_REQUIRE(failsafe == 0 || failsafe == 1);
    FUZZ_REQUIRE(failsafe == (globalticks - failsafetime > 1000000u ? 1 : 0));

    // Ranges.
    for (int i = 0; i < 3; ++i) FUZZ_REQUIRE(rx[i] >= -1.0f && rx[i] <= kStickMax);
    FUZZ_REQUIRE(rx[3] >= 0.0f && rx[3] <= 1023 * kThrottleScale);
    for (int i = 0; i < AUXNUMBER; ++i) {
      FUZZ_REQUIRE(aux[i] == 0 || aux[i] == 1);
      FUZZ_REQUIRE(auxchange[i] == 0 || auxchange[i] == 1);
    }
    FUZZ_REQUIRE(aux[10] == 1 && aux[11] == 0);
    for (int i = 4; i < 10; ++i) FUZZ_REQUIRE(aux[i] == 0);  // nobody else writes them here
    FUZZ_REQUIRE(auxchange[10] == 0 && auxchange[11] == 0);

    // Sticks and switches change only with a valid data packet read while bound.
    const std::optional<Decoded> decoded =
        payloads_read == 1 && before.rxmode == 123 ? reference_decode(rxdata) : std::nullopt;
    if (decoded) {
      FUZZ_REQUIRE(failsafe == 0);
      FUZZ_REQUIRE(failsafetime == lastrxtime);
      for (int i = 0; i < 4; ++i) FUZZ_REQUIRE(rx[i] == decoded->rx[i]);
      for (int i = 0; i < 4; ++i) FUZZ_REQUIRE(aux[i] == decoded->aux[i]);
      for (int i = 0; i < 10; ++i) {
        FUZZ_REQUIRE(auxchange[i] == (before.lastaux[i] != aux[i] ? 1 : 0));
        FUZZ_REQUIRE(lastaux[i] == aux[i]);
      }
    } else {
      FUZZ_REQUIRE(after.same_switches(before));
      FUZZ_REQUIRE(after.failsafetime == before.failsafetime);
      if (failsafe == 1) {
        for (float v : rx) FUZZ_REQUIRE(v == 0.0f);
      } else {
        FUZZ_REQUIRE(after.same_sticks(before));
      }
    }
  }

  sim::Board board_;
  sim::NativePort port_{board_};
  std::set<Payload> sent_;
  std::array<uint8_t, 4> bound_channels_{};
  std::vector<uint8_t> bound_address_;
  uint64_t elapsed_ms_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  ReceiverRun run;
  for (std::size_t at = 0; at + kRecordSize <= size; at += kRecordSize) {
    if (!run.poll_for(data[at])) return 0;
    Payload payload;
    std::copy(data + at + 2, data + at + kRecordSize, payload.begin());
    run.send(data[at + 1], payload);
  }
  run.poll_for(kDrainMs);
  return 0;
}
