/*
 * Covers running code in a child process, where changes to globals stay out of the parent, and the
 * byte stream that carries results back. A throw in the child, or in the parent's serving side,
 * reaches the caller as a runtime_error with its message.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <stdexcept>

#include "drv_time.h"
#include "engines/native/isolated_run.h"

TEST(IsolatedRun, EachRunStartsFromPowerUpGlobals) {
  // The second pass would read 12345 if the first child's write had reached the parent.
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

// A child that would run long (it waits on a gate nobody opens) must be
// ended when the serving fails, not waited for: its work never finishes,
// and the serve's error is what comes back.
TEST(IsolatedRun, AFailedServeEndsTheChild) {
  std::array<int, 2> gate{};
  std::array<int, 2> finished{};
  ASSERT_EQ(::pipe(gate.data()), 0);
  ASSERT_EQ(::pipe(finished.data()), 0);
  try {
    sim::run_isolated_serving(
        [&](sim::ByteWriter&, const sim::MessageChannel&) {
          // Nothing is written to the gate and its ends stay open until the test is over, so only
          // ending the child cuts this wait short.
          pollfd waiting{gate[0], POLLIN, 0};
          ::poll(&waiting, 1, 60'000);
          const char done = 'F';
          [[maybe_unused]] const ssize_t written = ::write(finished[1], &done, 1);
        },
        [](const sim::MessageChannel&) { throw std::runtime_error("the pilot's side failed"); });
    ADD_FAILURE() << "the serve's error did not come back";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "the pilot's side failed");
  }
  ::close(finished[1]);
  // The read returns 0 only once every write end is closed: the parent's just above, the child's
  // copy when its process ends. A result of 1 would be the child's 'F'.
  char byte = 0;
  EXPECT_EQ(::read(finished[0], &byte, 1), 0) << "the child's work went on to its end";
  for (int fd : {gate[0], gate[1], finished[0]}) ::close(fd);
}

TEST(ByteStream, RefusesToReadPastTheEnd) {
  sim::ByteWriter w;
  w.put<uint16_t>(7);
  sim::ByteReader r(w.bytes());
  EXPECT_EQ(r.get<uint16_t>(), 7);
  EXPECT_THROW(r.get<uint32_t>(), std::runtime_error);
}
