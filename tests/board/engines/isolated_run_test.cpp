#include <gtest/gtest.h>

#include <stdexcept>

#include "drv_time.h"
#include "engines/native/isolated_run.h"

TEST(IsolatedRun, EachRunStartsFromPowerUpGlobals) {
  for (int run = 0; run < 2; ++run) {
    std::string bytes = sim::run_isolated([](sim::ByteWriter& out) {
      out.put<uint32_t>(globalticks);
      globalticks = 12345;  // dirtied in the child only
      out.put_string("done");
    });
    sim::ByteReader in(bytes);
    EXPECT_EQ(in.get<uint32_t>(), 0u);
    EXPECT_EQ(in.get_string(), "done");
    EXPECT_TRUE(in.at_end());
  }
  EXPECT_EQ(globalticks, 0u);
}

TEST(IsolatedRun, ReportsWhatWentWrongInTheChild) {
  EXPECT_THROW(sim::run_isolated([](sim::ByteWriter&) { throw std::runtime_error("sensor exploded"); }),
               std::runtime_error);
  try {
    sim::run_isolated([](sim::ByteWriter&) { throw std::runtime_error("sensor exploded"); });
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "sensor exploded");
  }
}

TEST(ByteStream, RefusesToReadPastTheEnd) {
  sim::ByteWriter w;
  w.put<uint16_t>(7);
  sim::ByteReader r(w.bytes());
  EXPECT_EQ(r.get<uint16_t>(), 7);
  EXPECT_THROW(r.get<uint32_t>(), std::runtime_error);
}
