// The firmware's variables by name, on both engines: a name the firmware
// does not have, or an element past a variable's end, is an error, never a 0.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "emulated_fixture.h"
#include "engines/emulated/emulated_engine.h"
#include "engines/native/isolated_run.h"
#include "engines/native/native_engine.h"
#include "flight/flight.h"

namespace {

class FirmwareByName : public ::testing::TestWithParam<sim::EngineKind> {};

INSTANTIATE_TEST_SUITE_P(BothEngines, FirmwareByName, ::testing::Values(sim::EngineKind::native, sim::EngineKind::emulated),
                         [](const ::testing::TestParamInfo<sim::EngineKind>& info) {
                           return info.param == sim::EngineKind::native ? std::string("native") : std::string("emulated");
                         });

TEST_P(FirmwareByName, AnUnknownNameOrElementThrows) {
  auto check = [] (sim::EngineKind kind) {
    sim::Board board;
    std::unique_ptr<sim::Engine> engine;
    if (kind == sim::EngineKind::native) {
      engine = std::make_unique<sim::NativeEngine>(board);
    } else {
      engine = std::make_unique<sim::EmulatedEngine>(board, chip_image("firmware"));
    }
    engine->run(sim::milliseconds(50));
    sim::FirmwareView& fw = engine->firmware();
    EXPECT_NO_THROW(fw.get<float>("gyro", 2));
    EXPECT_NO_THROW(fw.get<int>("rxmode"));
    EXPECT_THROW(fw.get<int>("rxmdoe"), std::runtime_error);
    EXPECT_THROW(fw.get<float>("gyro", 3), std::runtime_error);
    try {
      fw.get<float>("gyro", 7);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "the firmware has no variable gyro[7] of 4 bytes");
    }
  };
  if (GetParam() == sim::EngineKind::emulated) {
    check(GetParam());
    return;
  }
  // The native firmware's globals belong to the process: the run in a child of its own.
  sim::run_isolated([&](sim::ByteWriter&) {
    check(GetParam());
    if (::testing::Test::HasFailure()) throw std::runtime_error("a check failed in the child");
  });
}

}  // namespace
