// The clock fires events in time order, and events due at the same cycle in
// the order they were scheduled; a repeating event counts as scheduled anew
// each time it has run. Models and the world rely on this order, so a change
// of it would change every flight.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "board/virtual_clock.h"

namespace {

TEST(VirtualClock, FiresByTimeThenBySchedulingOrderWithRepeatsRequeuedAfterEachRun) {
  sim::VirtualClock clock;
  std::string fired;
  clock.schedule_every(10, 10, [&] { fired += 'R'; });  // 10, 20, 30
  clock.schedule(20, [&] { fired += 'a'; });            // scheduled before R's run at 10 re-queued it
  clock.schedule(10, [&] {
    fired += 'b';
    clock.schedule(10, [&] { fired += 'c'; });  // due already: fires in the same advance, after b
  });
  clock.schedule(30, [&] { fired += 'd'; });
  clock.advance_to(30);
  // At 20 the repeat, queued again at 10, comes after a; at 30 after d.
  EXPECT_EQ(fired, "RbcaRdR");
  EXPECT_EQ(clock.now(), 30u);
  EXPECT_EQ(clock.events_fired(), 7u);
  EXPECT_EQ(clock.next_event(), 40u);
}

TEST(VirtualClock, AnActionThatThrowsEndsTheAdvanceAndARepeatThatThrowsComesNoMore) {
  sim::VirtualClock clock;
  int runs = 0;
  clock.schedule_every(5, 5, [&] {
    if (++runs == 2) throw std::runtime_error("stop");
  });
  int later = 0;
  clock.schedule(12, [&] { ++later; });
  EXPECT_THROW(clock.advance_to(100), std::runtime_error);
  EXPECT_EQ(clock.now(), 10u);
  clock.advance_to(100);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(later, 1);
  EXPECT_EQ(clock.next_event(), UINT64_MAX);
}

TEST(VirtualClock, ActionsScheduledWhileOthersRunKeepTheirs) {
  sim::VirtualClock clock;
  int count = 0;
  // Each run schedules many more, so the clock's store of actions grows under a running one.
  clock.schedule_every(1, 1, [&] {
    if (clock.now() > 20) return;
    for (int i = 0; i < 50; ++i) clock.schedule(clock.now() + 1000, [&] { ++count; });
  });
  clock.advance_to(20);
  clock.advance_to(2000);
  EXPECT_EQ(count, 20 * 50);
}

}  // namespace
