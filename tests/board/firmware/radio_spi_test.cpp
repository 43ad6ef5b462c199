#include <functional>
#include <string>
#include <vector>

#include "drv_xn297.h"
#include "radio_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Watches the SPI lines themselves: the MOSI level at every rising clock
// edge, and any MOSI change while the clock is high (not allowed in mode 0).
struct SpiLineProbe {
  explicit SpiLineProbe(sim::GpioModel& port) {
    port.on_change([this, &port](int pin, bool level) {
      if (pin == 4 && level) sampled.push_back(port.level(3));
      if (pin == 3 && port.level(4)) ++mosi_changes_while_clock_high;
    });
  }
  std::vector<bool> sampled;
  int mosi_changes_while_clock_high = 0;
};

std::vector<bool> bits_of(uint8_t byte) {
  std::vector<bool> bits;
  for (int i = 7; i >= 0; --i) bits.push_back((byte >> i) & 1);
  return bits;
}

}  // namespace

class RadioSpi : public RadioFixture {
 protected:
  void SetUp() override {
    gpio_init();
    spi_init();
  }
  bool chip_selected() { return !board.level(sim::wiring::kRadioCsn); }
  bool clock_high() { return board.level(sim::wiring::kRadioSck); }
  const sim::Xn297::Frame& last_frame() const { return board.xn297.frames().back(); }

  SpiLineProbe probe{board.gpiob};
};

TEST_F(RadioSpi, InitSetsUpThePinsAndLeavesTheBusAtRest) {
  for (int pin : {3, 4, 5}) {
    EXPECT_EQ(board.gpiob.mode(pin), sim::PinMode::output) << "PB" << pin;
    EXPECT_FALSE(board.gpiob.open_drain(pin));
    EXPECT_EQ(board.gpiob.internal_pull(pin), sim::Pull::up);
  }
  sim::BoardPin miso = board.pin(sim::wiring::kRadioMiso);
  EXPECT_EQ(miso.port->mode(miso.pin), sim::PinMode::input);
  EXPECT_EQ(miso.port->internal_pull(miso.pin), sim::Pull::up);
  EXPECT_FALSE(chip_selected());
  EXPECT_FALSE(clock_high());
  EXPECT_TRUE(board.level(sim::wiring::kRadioMiso));  // released by the transceiver, pulled up
  EXPECT_TRUE(board.xn297.frames().empty());
}

TEST_F(RadioSpi, SendByteShiftsBits7To0OutMostSignificantFirst) {
  struct Case {
    int data;
    uint8_t sent;
  };
  for (Case c : {Case{0x3F, 0x3F}, Case{0x1A5, 0xA5}, Case{0x80, 0x80}, Case{0x01, 0x01}}) {
    probe.sampled.clear();
    spi_cson();
    spi_sendbyte(c.data);
    spi_csoff();
    EXPECT_EQ(probe.sampled, bits_of(c.sent)) << "data " << c.data;  // one bit per clock pulse, 8 pulses
    EXPECT_EQ(last_frame().mosi, Bytes{c.sent});
    EXPECT_EQ(last_frame().trailing_bits, 0);
  }
  EXPECT_EQ(probe.mosi_changes_while_clock_high, 0);
  EXPECT_EQ(board.xn297.mosi_changes_while_clock_high(), 0u);
}

TEST_F(RadioSpi, ExchangeSendsAndReadsTheTransceiverWhileTheClockIsHigh) {
  // The status register goes out during every command byte: 0x0E with nothing received.
  EXPECT_EQ(xn_command(0xFF), 0x0E);
  EXPECT_EQ(last_frame().mosi, Bytes{0xFF});
  spi_cson();
  EXPECT_EQ(spi_sendrecvbyte(0x1A5), 0x0E);
  spi_csoff();
  EXPECT_EQ(last_frame().mosi, Bytes{0xA5});
  spi_cson();
  EXPECT_EQ(spi_sendzerorecvbyte(), 0x0E);
  spi_csoff();
  EXPECT_EQ(last_frame().mosi, Bytes{0x00});
  EXPECT_EQ(probe.mosi_changes_while_clock_high, 0);
}

TEST_F(RadioSpi, RegisterWriteMasksTheRegisterNumberToSixBits) {
  struct Case {
    int reg, val;
    Bytes frame;
  };
  const Case cases[] = {
      {5, 0, {0x25, 0x00}},
      {0x25, 0, {0x25, 0x00}},
      {0x45, 7, {0x25, 0x07}},
      {0x11, 0x10F, {0x31, 0x0F}},
  };
  for (const Case& c : cases) {
    xn_writereg(c.reg, c.val);
    EXPECT_EQ(last_frame().mosi, c.frame) << "reg " << c.reg;
  }
  EXPECT_EQ(board.xn297.rf_channel(), 7);
  EXPECT_EQ(board.xn297.payload_width(), 15);
}

TEST_F(RadioSpi, ReceiveAddressGoesOutInArrayOrder) {
  int address[5] = {0x4B, 0x9C, 0x61, 0xD2, 0x137};
  xn_writerxaddress(address);
  EXPECT_EQ(last_frame().mosi, (Bytes{0x2A, 0x4B, 0x9C, 0x61, 0xD2, 0x37}));
  EXPECT_EQ(board.xn297.rx_address(), (Bytes{0x4B, 0x9C, 0x61, 0xD2, 0x37}));
}

TEST_F(RadioSpi, PayloadReadClocksSixteenBytesUnderOneChipSelect) {
  time_init();
  rx_init();
  Payload sent = bayang_data(1, 600, 1023, 300, 0xFA, 0x0B);
  transmit(sent, 0, Bytes(5, 0x00));
  board.clock.advance(sim::milliseconds(1));
  ASSERT_EQ(board.xn297.queued(), 1u);

  std::size_t frames_before = board.xn297.frames().size();
  int data[15];
  xn_readpayload(data, 15);
  ASSERT_EQ(board.xn297.frames().size(), frames_before + 1);
  const auto& frame = last_frame();
  Bytes expected_mosi(16, 0x00);
  expected_mosi[0] = 0x61;
  EXPECT_EQ(frame.mosi, expected_mosi);
  EXPECT_EQ(frame.miso[0], 0x40);  // status: received, pipe 0
  for (int i = 0; i < 15; ++i) {
    EXPECT_EQ(data[i], sent[i]) << "byte " << i;
    EXPECT_EQ(frame.miso[1 + i], sent[i]);
  }
  EXPECT_EQ(board.xn297.queued(), 0u);
  EXPECT_EQ(xn_command(0xFF), 0x4E);  // pipe field back to 7; the received flag stays
}

TEST_F(RadioSpi, EveryOperationLeavesChipSelectHighAndClockLow) {
  time_init();
  int data[15];
  int address[5] = {1, 2, 3, 4, 5};
  const std::vector<std::pair<std::string, std::function<void()>>> operations = {
      {"spi_init", [] { spi_init(); }},
      {"xn_writereg", [] { xn_writereg(5, 0xFF); }},
      {"xn_command", [] { xn_command(0xE2); }},
      {"xn_readpayload", [&] { xn_readpayload(data, 15); }},
      {"xn_writerxaddress", [&] { xn_writerxaddress(address); }},
      {"checkpacket", [] { checkpacket(); }},
      {"rx_init", [] { rx_init(); }},
      {"checkrx", [] { checkrx(); }},
  };
  for (const auto& [name, operation] : operations) {
    operation();
    EXPECT_FALSE(chip_selected()) << name;
    EXPECT_FALSE(clock_high()) << name;
  }
  for (const auto& frame : board.xn297.frames()) EXPECT_EQ(frame.trailing_bits, 0);
  EXPECT_EQ(probe.mosi_changes_while_clock_high, 0);
}

TEST_F(RadioSpi, DataInHeldHighOrLowReadsAllOnesOrAllZeros) {
  board.xn297.fail_mute();
  struct Case {
    const char* line;
    std::optional<bool> held;
    int expected;
  };
  for (Case c : {Case{"high", true, 0xFF}, Case{"low", false, 0x00}, Case{"released", std::nullopt, 0xFF}}) {
    board.port(sim::wiring::kRadioMiso.port).drive_external(sim::wiring::kRadioMiso.number, c.held);
    spi_cson();
    EXPECT_EQ(spi_sendzerorecvbyte(), c.expected) << c.line;
    EXPECT_EQ(spi_sendrecvbyte(0x5A), c.expected) << c.line;
    spi_csoff();
    EXPECT_EQ(xn_command(0xE2), c.expected) << c.line;
  }
  // A transceiver that does not answer reads as an empty queue.
  EXPECT_EQ(checkpacket(), 0);
}

TEST_F(RadioSpi, StartUpSequenceAsTheTransceiverLoggedIt) {
  time_init();
  rx_init();
  const std::vector<Bytes> expected = {
      {0x3F, 0x4C, 0x84, 0x6F, 0x9C, 0x20},
      {0x3E, 0xC9, 0xDC, 0x80, 0x61, 0xBB, 0xAB, 0x9C},
      {0x39, 0x0B, 0xDF, 0xC4, 0xA7, 0x03},
      {0x2A, 0x00, 0x00, 0x00, 0x00, 0x00},
      {0x21, 0x00},
      {0x22, 0x01},
      {0x26, 0x01},
      {0x31, 0x0F},
      {0x24, 0x00},
      {0x23, 0x03},
      {0xE2},
      {0x25, 0x00},
      {0x20, 0x0F},
  };
  const auto& frames = board.xn297.frames();
  ASSERT_EQ(frames.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(frames[i].mosi, expected[i]) << "frame " << i;
    EXPECT_EQ(frames[i].trailing_bits, 0) << "frame " << i;
  }
  // delay(1000) after each of the three set-up writes, nowhere else
  const uint64_t wait = 1000 * sim::NativePort::kCyclesPerDelayUnit;
  for (std::size_t i = 1; i < frames.size(); ++i) {
    uint64_t gap = frames[i].selected_at - frames[i - 1].deselected_at;
    if (i <= 3) {
      EXPECT_GE(gap, wait) << "before frame " << i;
    } else {
      EXPECT_LT(gap, sim::microseconds(10)) << "before frame " << i;
    }
  }
  EXPECT_EQ(board.xn297.register_bytes(sim::Xn297::kBbCal), (Bytes{0x4C, 0x84, 0x6F, 0x9C, 0x20}));
  EXPECT_EQ(board.xn297.register_bytes(sim::Xn297::kRfCal), (Bytes{0xC9, 0xDC, 0x80, 0x61, 0xBB, 0xAB, 0x9C}));
  EXPECT_EQ(board.xn297.register_bytes(sim::Xn297::kDemodCal), (Bytes{0x0B, 0xDF, 0xC4, 0xA7, 0x03}));
  // Ends listening on the bind channel and address with 15-byte payloads.
  EXPECT_TRUE(board.xn297.listening());
  EXPECT_EQ(board.xn297.rf_channel(), 0);
  EXPECT_EQ(board.xn297.rx_address(), Bytes(5, 0x00));
  EXPECT_EQ(board.xn297.payload_width(), 15);
  EXPECT_EQ(board.xn297.crc_bytes(), 2);
  EXPECT_EQ(aux[10], 1);
  EXPECT_EQ(aux[11], 0);
  EXPECT_EQ(rxmode, 0);
}

// --- the transceiver's receive path, through the firmware's operations ---

class TransceiverReceive : public RadioFixture {
 protected:
  void SetUp() override { bring_up_radio(); }
  void land() { board.clock.advance(sim::milliseconds(1)); }
  int status() { return xn_command(0xFF); }
  Payload numbered(uint8_t n) { return bayang_data(n, n, n, n); }
};

TEST_F(TransceiverReceive, TakesOnlyPacketsForItsChannelAddressWidthAndCrc) {
  struct Case {
    const char* what;
    int channel;
    Bytes address;
    std::size_t width;
    int crc_bytes;
    bool taken;
  };
  const Case cases[] = {
      {"matching", 0, Bytes(5, 0), 15, 2, true},
      {"other channel", 1, Bytes(5, 0), 15, 2, false},
      {"other address", 0, {0, 0, 0, 0, 1}, 15, 2, false},
      {"shorter address", 0, Bytes(4, 0), 15, 2, false},
      {"14-byte payload", 0, Bytes(5, 0), 14, 2, false},
      {"16-byte payload", 0, Bytes(5, 0), 16, 2, false},
      {"one CRC byte", 0, Bytes(5, 0), 15, 1, false},
  };
  for (const Case& c : cases) {
    sim::RadioPacket packet;
    packet.channel = c.channel;
    packet.address = c.address;
    packet.payload.assign(c.width, 0xA5);
    packet.crc_bytes = c.crc_bytes;
    board.air.transmit(packet);
    land();
    EXPECT_EQ(board.xn297.queued(), c.taken ? 1u : 0u) << c.what;
    xn_command(0xE2);
  }
  // Powered down or in transmit mode it hears nothing.
  for (int config : {0x0D, 0x0E}) {
    xn_writereg(0, config);
    transmit(numbered(1), 0, Bytes(5, 0));
    land();
    EXPECT_EQ(board.xn297.queued(), 0u) << "CONFIG " << config;
  }
}

TEST_F(TransceiverReceive, QueueHoldsThreePacketsInOrder) {
  EXPECT_EQ(status() & 0x0E, 0x0E);
  for (uint8_t n = 1; n <= 4; ++n) {
    transmit(numbered(n), 0, Bytes(5, 0));
    land();
  }
  EXPECT_EQ(board.xn297.queued(), 3u);
  EXPECT_EQ(board.xn297.packets_dropped_queue_full(), 1u);
  int data[15];
  for (uint8_t n = 1; n <= 3; ++n) {
    EXPECT_EQ(status() & 0x0E, 0x00) << "pipe 0 while packet " << int(n) << " waits";
    EXPECT_EQ(checkpacket(), 1);
    xn_readpayload(data, 15);
    EXPECT_EQ(data[5], n);
  }
  EXPECT_EQ(status() & 0x0E, 0x0E);
  EXPECT_EQ(checkpacket(), 0);
}

TEST_F(TransceiverReceive, FlushEmptiesTheQueueAndTheReceivedFlagClearsOnlyWhenWritten) {
  transmit(numbered(1), 0, Bytes(5, 0));
  land();
  transmit(numbered(2), 0, Bytes(5, 0));
  land();
  EXPECT_EQ(xn_command(0xE2), 0x40);  // the status before the flush
  EXPECT_EQ(board.xn297.queued(), 0u);
  EXPECT_EQ(status(), 0x4E);
  xn_writereg(7, 0x40);
  EXPECT_EQ(status(), 0x0E);
}

TEST_F(TransceiverReceive, RetunesOnEveryChannelWrite) {
  for (int channel : {0x0B, 0x23, 0x31, 0x47}) {
    xn_writereg(0x25, channel);
    transmit(numbered(static_cast<uint8_t>(channel)), channel, Bytes(5, 0));
    transmit(numbered(1), channel + 1, Bytes(5, 0));
    land();
    ASSERT_EQ(board.xn297.queued(), 1u) << "channel " << channel;
    int data[15];
    xn_readpayload(data, 15);
    EXPECT_EQ(data[5], channel);
  }
}
