// What the engines offer a fault campaign: the firmware's clock started near
// its wrap (both engines), and an undefined instruction planted in the
// image's code at a chosen moment (the emulated engine).
#include <gtest/gtest.h>

#include <memory>

#include "emulated_fixture.h"
#include "engines/emulated/emulated_engine.h"
#include "engines/native/isolated_run.h"
#include "engines/native/native_engine.h"
#include "flight/flight.h"

namespace {

// The firmware's clock after running from reset until `t`, started from `start`.
uint32_t firmware_clock_at(sim::EngineKind kind, std::optional<uint32_t> start, double t) {
  auto run = [&] {
    sim::Board board;
    std::unique_ptr<sim::Engine> engine;
    if (kind == sim::EngineKind::native) {
      engine = std::make_unique<sim::NativeEngine>(board);
    } else {
      engine = std::make_unique<sim::EmulatedEngine>(board, chip_image("firmware"));
    }
    if (start) engine->start_firmware_clock_at(*start);
    engine->run(sim::seconds(t));
    return engine->firmware().get<uint32_t>("globalticks");
  };
  if (kind == sim::EngineKind::emulated) return run();
  // The native firmware's globals belong to the process: a child per run.
  std::string bytes = sim::run_isolated([&](sim::ByteWriter& w) { w.put(run()); });
  sim::ByteReader reader(bytes);
  return reader.get<uint32_t>();
}

class FirmwareClockStart : public ::testing::TestWithParam<sim::EngineKind> {};

INSTANTIATE_TEST_SUITE_P(BothEngines, FirmwareClockStart,
                         ::testing::Values(sim::EngineKind::native, sim::EngineKind::emulated),
                         [](const ::testing::TestParamInfo<sim::EngineKind>& info) {
                           return info.param == sim::EngineKind::native ? std::string("native") : std::string("emulated");
                         });

}  // namespace

// Started 0.1 s before its wrap, the clock reads exactly the start plus what
// it reads when started from zero: the start changes nothing else, and it
// wraps as an unsigned count does.
TEST_P(FirmwareClockStart, CountsOnFromItsStartAndWraps) {
  const uint32_t start = 4294967296u - 100000u;
  uint32_t from_zero = firmware_clock_at(GetParam(), std::nullopt, 0.5);
  uint32_t from_start = firmware_clock_at(GetParam(), start, 0.5);
  EXPECT_GT(from_zero, 400000u);  // the time base has run for most of the half second
  EXPECT_EQ(static_cast<uint32_t>(from_start - from_zero), start);
  EXPECT_LT(from_start, from_zero);  // wrapped
}

// At the moment asked the first instruction of control() becomes undefined:
// the next call faults there and the firmware's handler stops the motors and
// blinks code 5. Until then the firmware runs as ever.
TEST(EmulatedChip, APlantedUndefinedInstructionFaultsAtTheNextCall) {
  sim::Board board;
  sim::EmulatedEngine engine(board, chip_image("firmware"));
  const uint64_t at = sim::seconds(2.6);
  engine.plant_undefined_instruction("_Z7controlv", at);
  engine.run_until(at - sim::milliseconds(1));
  EXPECT_TRUE(engine.faults().empty());
  EXPECT_GT(engine.firmware().get<float>("looptime"), 0.0f);  // the loop ran, calling control()
  EXPECT_EQ(engine.read_memory(engine.symbol("_Z7controlv")->address, 2), (std::vector<uint8_t>{0x2D, 0xE9}));
  engine.run_until(sim::seconds(2.7));
  ASSERT_EQ(engine.faults().size(), 1u);
  const sim::Fault& f = engine.faults()[0];
  EXPECT_EQ(f.kind, sim::Fault::Kind::undefined_instruction);
  EXPECT_EQ(f.pc, engine.symbol("_Z7controlv")->address);
  EXPECT_EQ(f.function, "_Z7controlv");
  EXPECT_GE(f.at, at);
  EXPECT_LT(f.at, at + sim::milliseconds(1.1));  // one loop pass
  EXPECT_EQ(engine.read_memory(f.pc, 2), (std::vector<uint8_t>{0x00, 0xDE}));
  EXPECT_FALSE(engine.locked_up());
  EXPECT_NE(engine.first_fault().find("undefined instruction"), std::string::npos);
  EXPECT_THROW(engine.plant_undefined_instruction("no_such_function", at), std::runtime_error);
}
