// A register made to answer with a bus error, as a peripheral that has
// stopped responding: every access to its word fails from then on, with the
// reason given; the registers around it answer as before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pcb/board.h"
#include "memory_map.h"
#include "board/register_map.h"

TEST(BusRefusal, ARefusedRegisterAnswersEveryAccessWithABusErrorAndNothingElseChanges) {
  sim::Board board;
  using namespace sim::regs::i2c;
  const uint32_t data = I2C1_BASE + kDtr, before = I2C1_BASE + kAr2, after = I2C1_BASE + kStr1;
  board.bus.write(data, 0x5A);  // answered before the refusal
  std::vector<uint32_t> seen;
  board.bus.observe([&](const sim::BusAccess& a) { seen.push_back(a.address); });

  board.bus.refuse(data, "the I2C controller has stopped answering");
  struct Access {
    uint32_t address;
    unsigned size;
    bool write;
  };
  for (Access a : {Access{data, 4, false}, Access{data, 4, true}, Access{data + 2, 2, false}, Access{data + 3, 1, true}}) {
    SCOPED_TRACE(a.address);
    try {
      if (a.write) {
        board.bus.write(a.address, 1, a.size);
      } else {
        board.bus.read(a.address, a.size);
      }
      ADD_FAILURE() << "no bus error";
    } catch (const sim::BusError& e) {
      EXPECT_EQ(e.address(), a.address);
      EXPECT_EQ(e.is_write(), a.write);
      EXPECT_NE(std::string(e.what()).find("the I2C controller has stopped answering"), std::string::npos) << e.what();
    }
  }
  EXPECT_TRUE(seen.empty());  // refused accesses reach no model
  EXPECT_NO_THROW(board.bus.read(before));
  EXPECT_NO_THROW(board.bus.write(after, 0));
  EXPECT_NO_THROW(board.bus.read(GPIOA_BASE + sim::regs::gpio::kDir));
  EXPECT_EQ(seen.size(), 3u);
}
