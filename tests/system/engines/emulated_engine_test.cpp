// The firmware image itself on the emulated chip: the bring-up image and the
// fault probes (the firmware made to fault, cmake/emulator_images.cmake).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "pcb/board.h"
#include "emulated_fixture.h"
#include "engines/emulated/emulated_engine.h"
#include "memory_map.h"

namespace {

using sim::EmulatedEngine;

// LED 1's changes: lit when PA6 goes low.
struct Led1Changes {
  explicit Led1Changes(sim::Board& board) {
    board.gpioa.on_change([this, &board](int pin, bool level) {
      if (pin == 6) changes.push_back({board.clock.now(), !level});
    });
  }
  struct Change {
    uint64_t at;
    bool lit;
  };
  std::vector<Change> changes;
};

void print_speed(const EmulatedEngine& engine) {
  const sim::EmulationCounters& c = engine.counters();
  std::printf("[ speed    ] %.2f simulated s per wall s, %.1f million instructions per s (%.0f ns per block), %.1f M cycles\n",
              sim::to_seconds(c.cycles) / c.host_seconds, c.instructions / c.host_seconds / 1e6,
              c.host_seconds / static_cast<double>(c.blocks) * 1e9, c.cycles / 1e6);
}

// main: clock, pins and time base, then ledflash(100000, 12) for ever: every
// 100000 us of the firmware's own clock LED 1 is dark for 75000 us and lit
// for 25000. The firmware's microseconds run ahead of the board's (gettime
// adds 3 us per call, and the loop calls it back to back), so on the board's
// clock the period is 100 ms shrunk by the ratio of the two clocks over it.
TEST(EmulatedChip, TheBringUpImageBlinksLed1AsItsOwnClockSays) {
  sim::Board board;
  Led1Changes led(board);
  EmulatedEngine engine(board, chip_image("fault_probe_bring_up"));
  engine.run_until(sim::milliseconds(300));
  uint32_t firmware_before = engine.firmware().get<uint32_t>("globalticks");
  uint64_t board_before = board.clock.now();
  size_t first = led.changes.size();
  engine.run_until(sim::milliseconds(1300));
  uint32_t firmware_after = engine.firmware().get<uint32_t>("globalticks");
  double ratio = (firmware_after - firmware_before) / (sim::to_seconds(board.clock.now() - board_before) * 1e6);

  EXPECT_EQ(board.rcc.system_clock(), sim::ClockSource::pll);
  EXPECT_TRUE(engine.faults().empty());
  // Whole periods from one lighting to the next, with their lit part.
  std::vector<double> periods, lit;
  for (size_t i = first; i + 2 < led.changes.size(); ++i) {
    if (!led.changes[i].lit) continue;
    ASSERT_FALSE(led.changes[i + 1].lit);
    periods.push_back(sim::to_seconds(led.changes[i + 2].at - led.changes[i].at));
    lit.push_back(sim::to_seconds(led.changes[i + 1].at - led.changes[i].at));
  }
  ASSERT_GE(periods.size(), 5u);
  for (size_t i = 0; i < periods.size(); ++i) {
    EXPECT_NEAR(periods[i], 0.100 / ratio, 0.100 / ratio * 0.002) << "period " << i;
    // The lit part runs ledon, the dark part ledoff: their loops differ by a
    // few cycles, so the two clocks' ratio differs a little between them.
    EXPECT_NEAR(lit[i], 0.025 / ratio, 0.025 / ratio * 0.03) << "period " << i;
  }
  std::printf("[ measured ] firmware clock / board clock = %.4f; LED 1 period %.3f ms, lit %.3f ms on the board's clock\n",
              ratio, periods[0] * 1e3, lit[0] * 1e3);
  sim::StackUse stack = engine.stack_use();
  EXPECT_FALSE(stack.overflowed);
  std::printf("[ stack    ] %u of %u bytes used (lowest SP 0x%08X)\n", stack.high_water, stack.size(), stack.lowest_sp);
  print_speed(engine);
}

// Every kind of fault enters the firmware's own HardFault handler, which
// stops and blinks code 5.
TEST(EmulatedChip, EveryFaultEntersTheFirmwaresHandlerAndBlinksFive) {
  struct Case {
    const char* image;
    sim::Fault::Kind kind;
    uint32_t address;
  } cases[] = {
      {"fault_probe_undefined", sim::Fault::Kind::undefined_instruction, 0},
      {"fault_probe_unmapped_read", sim::Fault::Kind::unmapped_read, 0x10000000u},
      {"fault_probe_unmapped_write", sim::Fault::Kind::unmapped_write, 0x30000000u},
      {"fault_probe_unmapped_fetch", sim::Fault::Kind::unmapped_fetch, 0x10000000u},
      {"fault_probe_flash_write", sim::Fault::Kind::flash_write, 0x08001000u},
      {"fault_probe_bus_error", sim::Fault::Kind::bus_error, 0x5FFFF000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    sim::Board board;
    EmulatedEngine engine(board, chip_image(c.image));
    EXPECT_EQ(engine.run_until(sim::seconds(12)), sim::StopReason::time_reached);
    EXPECT_EQ(board.leds.blink_code(), 5);
    ASSERT_EQ(engine.faults().size(), 1u);
    const sim::Fault& f = engine.faults()[0];
    EXPECT_EQ(f.kind, c.kind) << f.describe();
    if (c.address != 0) {
      EXPECT_EQ(f.address, c.address) << f.describe();
    }
    EXPECT_FALSE(engine.locked_up());
    EXPECT_GT(f.at, 0u);
    EXPECT_LT(f.at, sim::milliseconds(1));  // right after the time base started
  }
}

TEST(EmulatedChip, AnUndefinedInstructionIsStackedAtItsOwnAddress) {
  sim::Board board;
  EmulatedEngine engine(board, chip_image("fault_probe_undefined"));
  // A run ends at the next block: right at the handler's first instruction.
  while (engine.faults().empty() && board.clock.now() < sim::milliseconds(1)) engine.run_until(board.clock.now() + 1);
  ASSERT_EQ(engine.faults().size(), 1u);
  uint32_t pc = engine.faults()[0].pc;
  EXPECT_EQ(engine.read_memory(pc, 2), (std::vector<uint8_t>{0x42, 0xDE}));  // udf #0x42
  ASSERT_TRUE(engine.symbol("HardFault_Handler"));
  EXPECT_EQ(engine.pc(), engine.symbol("HardFault_Handler")->address);
  EXPECT_EQ(engine.reg(UC_ARM_REG_LR), 0xFFFFFFF9u);
  // The frame on the stack holds it as the return address.
  uint32_t frame = engine.reg(UC_ARM_REG_SP);
  std::vector<uint8_t> stacked = engine.read_memory(frame + 24, 4);
  EXPECT_EQ(stacked[0] | stacked[1] << 8 | stacked[2] << 16 | stacked[3] << 24, pc) << "frame at " << frame;
}

// A stack deeper than its 1024 bytes runs into free RAM: nothing faults on
// the chip, the stack watch reports it.
TEST(EmulatedChip, AStackLeavingItsRegionIsReported) {
  sim::Board board;
  EmulatedEngine engine(board, chip_image("fault_probe_stack"));
  engine.run_until(sim::milliseconds(50));
  sim::StackUse stack = engine.stack_use();
  EXPECT_TRUE(stack.overflowed);
  EXPECT_LT(stack.lowest_sp, stack.bottom);
  // The deep frames leave most of their bytes untouched, so the paint may
  // survive within the lowest frame; the stack pointer tells the overflow.
  EXPECT_GE(stack.high_water, stack.size() - 72);
  EXPECT_EQ(stack.top, SRAM_BASE + SRAM_SIZE);
  EXPECT_EQ(stack.size(), 1024u);
  EXPECT_TRUE(engine.faults().empty());
  EXPECT_EQ(board.leds.pattern().kind, sim::LedPattern::Kind::flashing);
}

// Skipping the delay loop's passes leaves the core, the RAM and the clock
// exactly as running them does, whether the run ends inside a delay or after it.
TEST(EmulatedChip, FastForwardedDelaysAreIndistinguishable) {
  sim::Board fast_board, slow_board;
  EmulatedEngine fast(fast_board, chip_image("fault_probe_undefined"));
  EmulatedEngine slow(slow_board, chip_image("fault_probe_undefined"));
  ASSERT_TRUE(fast.delay_fast_forward());
  slow.set_delay_fast_forward(false);
  for (double t : {0.2, 0.6}) {
    SCOPED_TRACE(t);
    fast.run_until(sim::seconds(t));
    slow.run_until(sim::seconds(t));
    EXPECT_EQ(fast_board.clock.now(), slow_board.clock.now());
    for (int r = UC_ARM_REG_R0; r <= UC_ARM_REG_R12; ++r) EXPECT_EQ(fast.reg(r), slow.reg(r)) << "r" << r - UC_ARM_REG_R0;
    for (int r : {UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC, UC_ARM_REG_XPSR}) EXPECT_EQ(fast.reg(r), slow.reg(r)) << "register " << r;
    EXPECT_EQ(fast.read_memory(SRAM_BASE, SRAM_SIZE), slow.read_memory(SRAM_BASE, SRAM_SIZE));
    EXPECT_EQ(fast_board.level(sim::wiring::kLed1), slow_board.level(sim::wiring::kLed1));
  }
  EXPECT_GT(fast.counters().delay_passes_skipped, 3000000u);
  EXPECT_EQ(slow.counters().delay_passes_skipped, 0u);
  // One delay unit: 16 passes of 8 cycles.
  double pass = static_cast<double>(fast.counters().delay_cycles_skipped) / fast.counters().delay_passes_skipped;
  std::printf("[ measured ] delay(1) = %.3f us (%.3f cycles per pass)\n", 16.0 * pass / 48.0, pass);
}

// An exception thrown by a clock event while the core runs comes out of
// run_until, and the run can go on.
TEST(EmulatedChip, AnExceptionFromTheBoardComesOutOfTheRun) {
  sim::Board board;
  EmulatedEngine engine(board, chip_image("fault_probe_bring_up"));
  board.clock.schedule(sim::milliseconds(20), [] { throw std::runtime_error("scenario says stop"); });
  EXPECT_THROW(
      {
        try {
          engine.run_until(sim::milliseconds(100));
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "scenario says stop");
          throw;
        }
      },
      std::runtime_error);
  EXPECT_LT(board.clock.now(), sim::milliseconds(21));
  EXPECT_EQ(engine.run_until(sim::milliseconds(200)), sim::StopReason::time_reached);
  EXPECT_GE(board.clock.now(), sim::milliseconds(200));
  EXPECT_EQ(board.leds.pattern().kind, sim::LedPattern::Kind::flashing);
}

// The firmware's variables by name, and its RAM as the bus (the DMA) sees it.
TEST(EmulatedChip, FirmwareVariablesAndRamAreReadable) {
  sim::Board board;
  EmulatedEngine engine(board, chip_image("fault_probe_bring_up"));
  engine.run_until(sim::milliseconds(10));
  ASSERT_TRUE(engine.symbol("globalticks"));
  uint32_t address = engine.symbol("globalticks")->address;
  uint32_t ticks = engine.firmware().get<uint32_t>("globalticks");
  EXPECT_GT(ticks, 10000u);
  EXPECT_EQ(board.bus.read(address, 4), ticks);
  board.bus.write(address, 12345u, 4);
  EXPECT_EQ(engine.firmware().get<uint32_t>("globalticks"), 12345u);
  EXPECT_EQ(engine.firmware().get<int>("rxmode"), 0);
  uint8_t byte;
  EXPECT_FALSE(engine.firmware().read("no_such_variable", 0, &byte, 1));
  EXPECT_FALSE(engine.firmware().read("globalticks", 4, &byte, 1));  // past its end
  EXPECT_THROW(engine.read_memory(0x40000000u, 4), std::out_of_range);
  EXPECT_THROW(engine.read_memory(SRAM_BASE + SRAM_SIZE - 2, 4), std::out_of_range);
}

// A bad image is refused with one line naming the file and what is wrong.
TEST(EmulatedChip, BadImagesAreRefusedWithTheirReason) {
  std::string dir = ::testing::TempDir();
  auto write_file = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = dir + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  };
  std::ifstream in(chip_image("firmware"), std::ios::binary);
  std::vector<uint8_t> good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(good.size(), 0x100u);
  auto patched = [&](size_t offset, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> b = good;
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<long>(offset));
    return b;
  };
  uint32_t phoff = good[28] | good[29] << 8 | good[30] << 16 | good[31] << 24;
  struct Case {
    std::string path;
    const char* reason;
  } cases[] = {
      {dir + "missing.elf", "cannot open the file"},
      {write_file("text.elf", {'h', 'e', 'l', 'l', 'o'}), "not an ELF file"},
      {write_file("x86.elf", patched(18, {62, 0})), "not an ARM image"},
      {write_file("class64.elf", patched(4, {2})), "not a 32-bit little-endian ELF file"},
      // The first segment's load address moved into the peripherals.
      {write_file("outside.elf", patched(phoff + 12, {0x00, 0x00, 0x00, 0x40})), "outside"},
      {write_file("short.elf", std::vector<uint8_t>(good.begin(), good.begin() + 60)), "truncated"},
  };
  for (const Case& c : cases) {
    sim::Board board;
    try {
      EmulatedEngine engine(board, c.path);
      ADD_FAILURE() << c.path << " was accepted";
    } catch (const std::runtime_error& e) {
      std::string message = e.what();
      EXPECT_NE(message.find(c.path), std::string::npos) << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
  }
}

}  // namespace
