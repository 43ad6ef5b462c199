// The native port attaches the firmware's register layer to its board for
// its lifetime, and gives the layer back to the port that had it before.
#include <gtest/gtest.h>

#include "engines/native/native_port.h"
#include "host_port.h"

TEST(NativePort, GivesTheRegisterLayerBackToThePortBeforeIt) {
  HostPort* before = host_port_attached();
  {
    sim::Board outer_board;
    sim::NativePort outer(outer_board);
    EXPECT_EQ(host_port_attached(), &outer);
    {
      sim::Board inner_board;
      sim::NativePort inner(inner_board);
      EXPECT_EQ(host_port_attached(), &inner);
    }
    EXPECT_EQ(host_port_attached(), &outer);
    // Accesses of the firmware reach the outer board again.
    uint64_t at = outer_board.clock.now();
    host_port_attached()->read(0xE000E018u);  // SysTick VAL
    EXPECT_GT(outer_board.clock.now(), at);
  }
  EXPECT_EQ(host_port_attached(), before);
}
