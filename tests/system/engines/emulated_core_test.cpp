// The emulated core against the Cortex-M3 cost table and the core's
// exception model, on the core probe image (tests/chip/core_probe.S).
#include <gtest/gtest.h>

#include "pcb/board.h"
#include "emulated_fixture.h"
#include "engines/emulated/emulated_engine.h"

namespace {

class CoreProbe : public ::testing::Test {
 protected:
  sim::Board board;
  ProbeDevice probe{board};
  CalibrationPageStub calibration{board, 0xCA11B8A7u};
  sim::EmulatedEngine engine{board, chip_image("core_probe")};
};

TEST_F(CoreProbe, TheCalibrationPageIsTheBoardsFlashModel) {
  engine.run_until(sim::microseconds(10));
  EXPECT_EQ(probe.last_written(12), 0xCA11B8A7u);
  ASSERT_EQ(calibration.writes.size(), 1u);
  EXPECT_EQ(calibration.writes[0].offset, 4u);
  EXPECT_EQ(calibration.writes[0].value, 0xBEEFu);
  EXPECT_EQ(calibration.writes[0].size, 2u);
}

// However the run is cut into pieces, the core sees the same times.
TEST_F(CoreProbe, ARunCutIntoPiecesMatchesOneRun) {
  engine.run_until(sim::milliseconds(1));
  sim::Board other;
  ProbeDevice other_probe{other};
  CalibrationPageStub other_calibration{other, 0xCA11B8A7u};
  sim::EmulatedEngine pieces{other, chip_image("core_probe")};
  for (uint64_t t = 7; t < sim::milliseconds(1); t += 37) pieces.run_until(t);
  ASSERT_EQ(other_probe.accesses.size(), probe.accesses.size());
  for (size_t i = 0; i < probe.accesses.size(); ++i) {
    EXPECT_EQ(other_probe.accesses[i].at, probe.accesses[i].at) << "access " << i;
    EXPECT_EQ(other_probe.accesses[i].value, probe.accesses[i].value) << "access " << i;
  }
}

// Between two marks: 1 (str) + the case + 3 (taken branch) + 1 (movs).
TEST_F(CoreProbe, EachCaseCostsWhatTheTableSays) {
  engine.run_until(sim::milliseconds(1));
  struct Case {
    uint32_t mark;
    uint64_t cycles;
    const char* what;
  } cases[] = {
      {1, 4, "4 nops"},
      {2, 3, "two loads, the second pipelined"},
      {3, 4, "a load on the register the load before wrote"},
      {4, 4, "movs, load, register-offset store pipelined"},
      {5, 3, "movs, register-offset store"},
      {6, 9, "two movs and a divide"},
      {7, 4, "long multiply"},
      {8, 3, "multiply, multiply-accumulate"},
      {9, 10, "push and pop of 4 registers"},
      {10, 2, "compare, branch not taken"},
      {11, 4, "compare, branch taken over a nop"},
      {12, 2, "IT folded after a 16-bit compare"},
      {13, 3, "IT after a 32-bit compare"},
      {14, 19, "a loop of 5 passes"},
      {15, 6, "call and return"},
      {16, 3, "load of two words"},
      {17, 3, "nop and a load from the bus"},
  };
  for (const Case& c : cases) {
    ASSERT_NE(probe.mark(c.mark), UINT64_MAX) << c.what;
    EXPECT_EQ(probe.mark(c.mark + 1) - probe.mark(c.mark), 5 + c.cycles) << "mark " << c.mark << ": " << c.what;
  }
  // In one block: the second mark's store is placed at its own instruction.
  EXPECT_EQ(probe.mark(19) - probe.mark(18), 4u);
}

// The frame the handler found: r0-r3, r12, lr, the return address, xPSR.
TEST_F(CoreProbe, AFaultEntersTheHandlerWithTheCoresFrameAndAFaultThereLocksUp) {
  EXPECT_EQ(engine.run_until(sim::milliseconds(5)), sim::StopReason::lockup);
  EXPECT_EQ(board.clock.now(), sim::milliseconds(5));  // the board goes on without the core
  ASSERT_TRUE(engine.symbol("first_fault") && engine.symbol("second_fault"));
  const uint32_t first_fault = engine.symbol("first_fault")->address;

  EXPECT_EQ(probe.last_written(4 * 8), 3u);             // IPSR: hard fault
  EXPECT_EQ(probe.last_written(4 * 9), 0xFFFFFFF9u);    // LR: back to thread mode on the main stack
  EXPECT_EQ(probe.last_written(4 * 10), 0x20000FD8u);   // SP: top - 4, less 32, down to 8 bytes
  const uint32_t expected[7] = {0x10, 0x11, 0x12, 0x13, 0x1C, 0x1E1E, first_fault};
  for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(probe.last_written(0x40 + 4 * i), expected[i]) << "frame word " << i;
  uint32_t xpsr = probe.last_written(0x5C);
  EXPECT_EQ(xpsr & 0x1FFu, 0u);            // taken in thread mode
  EXPECT_TRUE(xpsr & (1u << 24));          // Thumb
  EXPECT_TRUE(xpsr & (1u << 9));           // the frame was realigned by 4

  // The handler stepped the stacked PC over the instruction and returned.
  EXPECT_EQ(probe.last_written(16), 0x10u);
  EXPECT_EQ(probe.last_written(20), 0x20000FFCu);
  EXPECT_EQ(probe.last_written(24), 0x1Cu);
  EXPECT_EQ(probe.last_written(28), 0x1E1Eu);

  ASSERT_EQ(engine.faults().size(), 3u);
  EXPECT_EQ(engine.faults()[0].kind, sim::Fault::Kind::undefined_instruction);
  EXPECT_EQ(engine.faults()[0].pc, first_fault);
  EXPECT_EQ(engine.faults()[1].pc, engine.symbol("second_fault")->address);
  EXPECT_EQ(engine.faults()[2].kind, sim::Fault::Kind::undefined_instruction);
  EXPECT_TRUE(engine.locked_up());
  EXPECT_NE(engine.lockup_reason().find("in the handler of exception 3"), std::string::npos) << engine.lockup_reason();
  EXPECT_EQ(engine.run_until(sim::milliseconds(6)), sim::StopReason::lockup);
  EXPECT_EQ(board.clock.now(), sim::milliseconds(6));
}

}  // namespace
