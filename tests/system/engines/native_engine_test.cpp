#include <gtest/gtest.h>

#include "pcb/board.h"
#include "engines/native/native_engine.h"

TEST(NativeEngine, RunsTheFirmwareFromResetUntilTheChosenTime) {
  sim::Board board;
  sim::NativeEngine engine(board);
  engine.run(sim::seconds(2));
  EXPECT_EQ(board.clock.now(), sim::seconds(2));
  EXPECT_EQ(board.rcc.system_clock(), sim::ClockSource::pll);
  EXPECT_TRUE(board.systick.enabled());
  EXPECT_GT(engine.firmware().get<uint32_t>("globalticks"), 1900000u);
  EXPECT_TRUE(engine.fault().empty());
}
