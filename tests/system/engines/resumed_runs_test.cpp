// A run of the exact image cut into many short run_until calls ends in the
// same state as one call: the same RAM, the same registers, the same board
// time and the same accesses on the board's bus at the same cycles, however
// the engine stopped (time reached, a breakpoint, a planted fault, a fault
// taken) and whether code hooks are set or not.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <random>
#include <string>
#include <vector>

#include "pcb/board.h"
#include "emulated_fixture.h"
#include "engines/emulated/emulated_engine.h"
#include "flight/flight.h"
#include "memory_map.h"
#include "temp_folder.h"
#include "world/bayang_transmitter.h"
#include "report/flight_log.h"
#include "world/scenario.h"

namespace {

constexpr double kRunSeconds = 1.6;  // start-up, the gyro calibration and the first loop passes

enum class Hooks { none, unreached, hot, breakpoint };
enum class Fault { none, planted, planted_and_stopped_at };

struct Case {
  const char* name;
  Hooks hooks;
  Fault fault;
  bool observe_bus;  // an observer on the bus: every access recorded (and no read promises)
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

struct Access {
  uint32_t address, value;
  unsigned size;
  bool write;
  uint64_t at;
  bool operator==(const Access&) const = default;
};

struct State {
  std::vector<uint8_t> ram;
  std::vector<uint32_t> registers;
  uint64_t cycle = 0, bus_writes = 0, events_fired = 0, led_change = 0;
  size_t radio_frames = 0, faults = 0;
  uint64_t i2c_transfers = 0;
  uint64_t hot_calls = 0;
  std::vector<Access> accesses;
};

const int kRegisters[] = {UC_ARM_REG_R0,  UC_ARM_REG_R1,  UC_ARM_REG_R2,  UC_ARM_REG_R3,  UC_ARM_REG_R4,
                          UC_ARM_REG_R5,  UC_ARM_REG_R6,  UC_ARM_REG_R7,  UC_ARM_REG_R8,  UC_ARM_REG_R9,
                          UC_ARM_REG_R10, UC_ARM_REG_R11, UC_ARM_REG_R12, UC_ARM_REG_SP,  UC_ARM_REG_LR,
                          UC_ARM_REG_PC,  UC_ARM_REG_XPSR, UC_ARM_REG_PRIMASK, UC_ARM_REG_CONTROL};

// Chunk lengths: mostly short (a few instructions to a few blocks), some up to a millisecond.
std::vector<uint64_t> chunks(uint32_t seed, uint64_t total) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<uint64_t> tiny(1, 40), medium(1, 3000), long_(1, sim::milliseconds(1));
  std::vector<uint64_t> ends;
  uint64_t at = 0;
  while (at < total) {
    unsigned pick = rng() % 8;
    at += pick < 3 ? tiny(rng) : pick < 7 ? medium(rng) : long_(rng);
    ends.push_back(std::min(at, total));
  }
  return ends;
}

State run(const Case& c, bool chunked) {
  sim::Board board;
  sim::BayangTransmitter transmitter(board.clock, board.air);
  transmitter.set_sticks({0.1, -0.2, 0.0, 0.0});
  transmitter.power_on_at(sim::milliseconds(300));
  sim::EmulatedEngine engine(board, chip_image("firmware"));
  State s;
  if (c.observe_bus) {
    board.bus.observe([&](const sim::BusAccess& a) {
      s.accesses.push_back(Access{a.address, a.value, a.size, a.is_write, board.clock.now()});
    });
  }
  const uint32_t control = engine.symbol("_Z7controlv")->address;
  const uint32_t delay = engine.symbol("_Z5delaym")->address;
  switch (c.hooks) {
    case Hooks::none: break;
    case Hooks::unreached: engine.on_reaching(engine.symbol("HardFault_Handler")->address + 2, [] {}); break;
    case Hooks::hot:
      engine.start_firmware_clock_at(1000);
      engine.on_reaching(control, [&] { ++s.hot_calls; });
      engine.on_reaching(delay, [&] { ++s.hot_calls; });
      break;
    case Hooks::breakpoint:
      engine.break_at(control);
      engine.break_at(delay + 2);  // inside a block
      break;
  }
  if (c.fault != Fault::none) engine.plant_undefined_instruction("_Z5delaym", sim::seconds(1.2));
  engine.stop_on_faults(c.fault == Fault::planted_and_stopped_at);

  const uint64_t end = sim::seconds(kRunSeconds);
  std::vector<uint64_t> ends = chunked ? chunks(20 + static_cast<uint32_t>(c.hooks), end) : std::vector<uint64_t>{end};
  for (uint64_t until : ends) {
    while (true) {
      sim::StopReason why = engine.run_until(until);
      if (why != sim::StopReason::breakpoint && why != sim::StopReason::fault) break;
      ++s.hot_calls;
    }
  }
  s.ram = engine.read_memory(SRAM_BASE, SRAM_SIZE);
  for (int id : kRegisters) s.registers.push_back(engine.reg(id));
  s.cycle = board.clock.now();
  s.bus_writes = board.bus.writes();
  s.events_fired = board.clock.events_fired();
  s.led_change = board.leds.last_change();
  s.radio_frames = board.xn297.frames().size();
  s.i2c_transfers = board.i2c_bus.transfer_count();
  s.faults = engine.faults().size();
  return s;
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class ResumedRun : public testing::TestWithParam<Case> {};

TEST_P(ResumedRun, EndsInTheSameStateAsOneCall) {
  const Case& c = GetParam();
  State once = run(c, false), cut = run(c, true);
  EXPECT_GT(once.i2c_transfers, 100u);  // the firmware got into its loop
  if (c.fault != Fault::none) {
    EXPECT_GE(once.faults, 1u);  // the handler itself may fault and lock the core up
  }
  if (c.hooks == Hooks::hot || c.hooks == Hooks::breakpoint) {
    EXPECT_GT(once.hot_calls, 10u);
  }
  EXPECT_EQ(once.cycle, cut.cycle);
  for (size_t i = 0; i < once.registers.size(); ++i)
    EXPECT_EQ(once.registers[i], cut.registers[i]) << "register " << i;
  size_t ram_differences = 0;
  for (size_t i = 0; i < once.ram.size(); ++i) ram_differences += once.ram[i] != cut.ram[i];
  EXPECT_EQ(ram_differences, 0u) << "bytes of RAM differ";
  EXPECT_EQ(once.bus_writes, cut.bus_writes);
  EXPECT_EQ(once.events_fired, cut.events_fired);
  EXPECT_EQ(once.led_change, cut.led_change);
  EXPECT_EQ(once.radio_frames, cut.radio_frames);
  EXPECT_EQ(once.i2c_transfers, cut.i2c_transfers);
  EXPECT_EQ(once.faults, cut.faults);
  EXPECT_EQ(once.hot_calls, cut.hot_calls);
  ASSERT_EQ(once.accesses.size(), cut.accesses.size());
  for (size_t i = 0; i < once.accesses.size(); ++i)
    ASSERT_TRUE(once.accesses[i] == cut.accesses[i]) << "bus access " << i << " at cycle " << once.accesses[i].at;
}

INSTANTIATE_TEST_SUITE_P(Table, ResumedRun,
                         testing::Values(Case{"no_hooks", Hooks::none, Fault::none, false},
                                         Case{"no_hooks_bus_observed", Hooks::none, Fault::none, true},
                                         Case{"unreached_code_hook", Hooks::unreached, Fault::none, false},
                                         Case{"hot_code_hooks", Hooks::hot, Fault::none, true},
                                         Case{"breakpoints", Hooks::breakpoint, Fault::none, false},
                                         Case{"planted_fault", Hooks::none, Fault::planted, false},
                                         Case{"planted_fault_with_hooks", Hooks::hot, Fault::planted, true},
                                         Case{"stops_at_faults_and_breakpoints", Hooks::breakpoint,
                                              Fault::planted_and_stopped_at, true}),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A whole flight (world, transmitter, pilot and log) flown with the engine
// stopped and resumed every few hundred microseconds logs the same as one
// flown in one go.
TEST(ResumedFlight, LogsTheSameAsOneFlownInOneGo) {
  sim::FlightSetup setup;
  setup.scenario = sim::load_scenario(std::string(NANOQUAD_SOURCE_DIR) + "/scenarios/hover.toml");
  setup.scenario.duration_s = 3.0;
  setup.scenario.start.clock_offset_us = 1000;  // set at main's entry, from a code hook
  setup.engine = sim::EngineKind::emulated;
  setup.image_path = chip_image("firmware");
  sim::FlightRecord once = sim::fly(setup);
  setup.run_engine = [](sim::Engine& engine, uint64_t until, const std::vector<sim::TimelineEvent>&) {
    auto& emulated = dynamic_cast<sim::EmulatedEngine&>(engine);
    std::mt19937 rng(7);
    std::uniform_int_distribution<uint64_t> step(1, sim::microseconds(700));
    for (uint64_t at = 0; at < until;) {
      at = std::min(until, at + step(rng));
      emulated.run_until(at);
    }
  };
  sim::FlightRecord cut = sim::fly(setup);
  ASSERT_GT(once.rows.size(), 2000u);
  TempFolder folder("resumed-flight");
  sim::write_csv(folder.file("once.csv"), once.rows);
  sim::write_csv(folder.file("cut.csv"), cut.rows);
  EXPECT_EQ(file_text(folder.file("once.csv")), file_text(folder.file("cut.csv")));
  EXPECT_EQ(once.events, cut.events);
}

}  // namespace
