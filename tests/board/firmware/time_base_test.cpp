#include "core.h"
#include "drv_time.h"
#include "native_fixture.h"

class TimeBase : public NativeFixture {};

TEST_F(TimeBase, InitProgramsSysTick) {
  time_init();
  EXPECT_EQ(board.systick.reload(), 5999999u);
  EXPECT_TRUE(board.systick.enabled());
  EXPECT_EQ(board.systick.cycles_per_tick(), 8u);  // core clock / 8
  EXPECT_EQ(board.scb.systick_priority(), 0xF0);
}

TEST_F(TimeBase, FirstCallCountsFromTheCounterStart) {
  time_init();
  board.clock.advance(sim::microseconds(500));
  uint32_t t = gettime();
  // about 500 us plus the 3 added on every call, never a whole reload period
  EXPECT_GE(t, 500u);
  EXPECT_LE(t, 510u);
}

TEST_F(TimeBase, FiveTicksAddThreeAndSixTicksAddFour) {
  time_init();
  board.clock.advance(sim::microseconds(100));
  uint32_t t0 = gettime();
  uint32_t seen = lastticks;
  advance_until_counter(seen - 5 + 1);
  uint32_t t1 = gettime();
  EXPECT_EQ(lastticks, seen - 5);
  EXPECT_EQ(t1 - t0, 3u);

  seen = lastticks;
  advance_until_counter(seen - 6 + 1);
  uint32_t t2 = gettime();
  EXPECT_EQ(lastticks, seen - 6);
  EXPECT_EQ(t2 - t1, 4u);
}

TEST_F(TimeBase, ContinuousAcrossTheReload) {
  time_init();
  board.clock.advance(sim::milliseconds(999));
  uint32_t before = gettime();
  uint32_t ticks_before = lastticks;
  // across the reload at one second
  board.clock.advance(sim::milliseconds(2));
  uint32_t after = gettime();
  EXPECT_GT(lastticks, ticks_before);  // the counter reloaded in between
  uint32_t elapsed_ticks = ticks_before + (5999999 - lastticks);
  EXPECT_EQ(after - before, elapsed_ticks / 6 + 3);
  EXPECT_NEAR(static_cast<double>(after - before), 2000.0, 5.0);
}

TEST_F(TimeBase, TracksTheBoardClockOverManySeconds) {
  time_init();
  uint32_t calls = 0;
  uint32_t t = 0;
  for (int ms = 0; ms < 5000; ++ms) {
    board.clock.advance(sim::milliseconds(1));
    t = gettime();
    ++calls;
  }
  // 3 us per call on top of the elapsed time
  EXPECT_NEAR(static_cast<double>(t), 5e6 + 3.0 * calls, 20.0);
}

TEST_F(TimeBase, DelayChargesItsUnits) {
  uint64_t start = board.clock.now();
  delay(0);
  EXPECT_EQ(board.clock.now(), start);
  delay(1000);
  EXPECT_EQ(board.clock.now() - start, 1000u * sim::NativePort::kCyclesPerDelayUnit);  // 2.67 ms
}
