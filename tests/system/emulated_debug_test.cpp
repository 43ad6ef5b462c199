// What a debugger asks of the emulated engine: breakpoints that the fast
// paths do not jump over, single steps, and watchpoints on RAM and on a
// peripheral register.
#include <gtest/gtest.h>

#include <unicorn/unicorn.h>

#include "board/board.h"
#include "emulated_fixture.h"
#include "engines/emulated/delay_loop.h"
#include "engines/emulated/emulated_engine.h"

namespace {

TEST(EmulatedDebug, ABreakpointInTheDelayLoopStopsEveryPass) {
  sim::Board board;
  sim::EmulatedEngine engine(board, chip_image("firmware"));
  std::optional<sim::DelayLoop> loop = sim::find_delay_loop(engine.image());
  ASSERT_TRUE(loop.has_value());
  engine.break_at(loop->start);
  ASSERT_EQ(engine.run_until(sim::seconds(1)), sim::StopReason::breakpoint);
  uint64_t last = board.clock.now();
  for (int pass = 0; pass < 20; ++pass) {
    ASSERT_EQ(engine.run_until(sim::seconds(1)), sim::StopReason::breakpoint);
    EXPECT_EQ(engine.pc(), loop->start);
    EXPECT_LE(board.clock.now() - last, 16u) << "passes were skipped over the breakpoint";
    last = board.clock.now();
  }
  EXPECT_EQ(engine.counters().delay_passes_skipped, 0u);
}

TEST(EmulatedDebug, AStepRunsOneInstructionAndItsCycles) {
  sim::Board board;
  sim::EmulatedEngine engine(board, chip_image("firmware"));
  const uint32_t reset = engine.pc();
  uint32_t pc = reset;
  for (int i = 0; i < 50; ++i) {
    uint64_t before = board.clock.now();
    ASSERT_EQ(engine.step_instruction(sim::seconds(1)), sim::StopReason::step);
    EXPECT_NE(engine.pc(), pc);
    EXPECT_LE(board.clock.now() - before, 40u);  // one instruction's cycles, not a block's or a delay's
    pc = engine.pc();
  }
  // Steps and a run in one go end at the same place and time.
  sim::Board board2;
  sim::EmulatedEngine straight(board2, chip_image("firmware"));
  straight.break_at(pc);
  ASSERT_EQ(straight.run_until(sim::seconds(1)), sim::StopReason::breakpoint);
  EXPECT_EQ(board2.clock.now(), board.clock.now());
}

TEST(EmulatedDebug, WatchpointsStopAfterTheAccess) {
  struct Case {
    const char* what;
    const char* symbol;     // a RAM variable, or nullptr for the register
    uint32_t address;       // the register
    sim::WatchKind kind;
  };
  const Case cases[] = {
      {"a global written", "globalticks", 0, sim::WatchKind::write},
      {"a global read", "globalticks", 0, sim::WatchKind::read},
      {"SysTick's current value read", nullptr, 0xE000E018u, sim::WatchKind::read},
  };
  for (const Case& c : cases) {
    sim::Board board;
    sim::EmulatedEngine engine(board, chip_image("firmware"));
    uint32_t address = c.symbol ? engine.symbol(c.symbol)->address : c.address;
    engine.watch(address, 4, c.kind);
    ASSERT_EQ(engine.run_until(sim::seconds(1)), sim::StopReason::watchpoint) << c.what;
    EXPECT_EQ(engine.watch_hit().address, address) << c.what;
    EXPECT_EQ(engine.watch_hit().kind, c.kind) << c.what;
    EXPECT_GT(board.clock.now(), 0u) << c.what;
    engine.unwatch(address, 4, c.kind);
    EXPECT_EQ(engine.run_until(sim::milliseconds(300)), sim::StopReason::time_reached) << c.what;
  }
}

}  // namespace
