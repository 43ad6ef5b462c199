/*
 * Plays stick movements into the gesture recogniser at one call per millisecond and checks which
 * command it reports, when, and what its history then holds. A list of holds goes through
 * drive_sticks, which calls back for each step; the step sets the sticks and the clock and runs
 * gestures2 once. The recogniser keeps its state in globals, so time must go on from one run to
 * the next, which next_ takes care of.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "control.h"
#include "firmware_clock.h"
#include "gestures.h"
#include "rx_bayang_protocol.h"
#include "stick_gestures.h"

namespace {
constexpr uint32_t kStart = 5000000;  // centre held since power-up: already idle
constexpr uint32_t kStepUs = 1000;    // one call per control step

// Roll and pitch are both past the flick threshold, a position that belongs to no class.
StickHold both_deflected(uint32_t us) { return {-0.8f, -0.8f, us}; }

// A copy of the firmware's buffer, newest code first, so that a whole history can be compared at
// once.
std::array<uint8_t, GSIZE> history() {
  std::array<uint8_t, GSIZE> h{};
  for (int i = 0; i < GSIZE; ++i) h[i] = gbuffer[i];
  return h;
}

class Gestures : public ::testing::Test {
 protected:
  // A nonzero result of gestures2, with the index of the hold it came in and the microseconds
  // since that hold began.
  struct Report {
    int command;
    size_t hold;
    uint32_t offset;
  };

  void SetUp() override { onground = 1; }

  // Sticks and time must be in place before gestures2 runs, since it takes no arguments.
  int call(float roll, float pitch, uint32_t at) {
    rx[0] = roll;
    rx[1] = pitch;
    clock.set(at);
    return gestures2();
  }

  // One gestures2 call per step through the holds; every report with where it came.
  std::vector<Report> run(const std::vector<StickHold>& holds) {
    std::vector<Report> reports;
    next_ = drive_sticks(holds, next_, kStepUs, [&](size_t hold, uint32_t offset, uint32_t t, float roll, float pitch) {
      if (int c = call(roll, pitch, t)) reports.push_back(Report{c, hold, offset});
      return true;
    });
    return reports;
  }

  FirmwareClock clock;
  uint32_t next_ = kStart;  // time of the next step
};
}  // namespace

TEST_F(Gestures, EachCommandIsReportedInExactlyOneCall) {
  for (int command = 1; command <= 4; ++command) {
    auto reports = run(command_sticks(command));
    ASSERT_EQ(reports.size(), 1u) << command;
    EXPECT_EQ(reports[0].command, command);
    // 0.1 s into the last centre hold
    EXPECT_EQ(reports[0].hold, 6u);
    // The centre has to last longer than 100000 us; with steps of 1000 us the first one beyond
    // that is at 101000.
    EXPECT_EQ(reports[0].offset, 101000u);
    // The completed sequence is spoiled; the newest entry is still the centre.
    const uint8_t first = command == 1 ? 1 : command == 2 ? 2 : command == 3 ? 3 : 4;
    // The third flick's entry has been overwritten with GESTURE_OTHER. Were it left, the history
    // would still match on the next call and the command would be reported again.
    EXPECT_EQ(history(), (std::array<uint8_t, GSIZE>{0, GESTURE_OTHER, 0, first, 0, first, GESTURE_CENTER_IDLE}))
        << command;
  }
}

TEST_F(Gestures, TimingOfTheHolds) {
  // The pairs of cases sit one microsecond apart on each limit: a flick must last more than 0.1 s
  // and at most 0.5 s, a centre between flicks more than 0.1 s, and the idle centre before the
  // first flick more than 1 s.
  struct Case {
    const char* what;
    std::vector<StickHold> holds;
    // 0 when no report may come. In the last three cases a position without a class lets the flick
    // run on: 60 ms down and 60 ms of both sticks count as 120 ms, long enough, while 60 + 500 ms
    // is too long. Likewise 50 ms at -0.9 and 60 ms at -0.5 make a flick of 110 ms.
    int command;
  } cases[] = {
      {"left held 0.6 s", {centre(1200000), left(600000), centre(300000), left(300000), centre(300000),
                           down(300000), centre(300000)}, 0},
      {"down held 0.1 s", {centre(1200000), down(100000), centre(300000), down(300000), centre(300000),
                           down(300000), centre(300000)}, 0},
      {"down held 0.100001 s", {centre(1200000), down(100001), centre(300000), down(300000), centre(300000),
                                down(300000), centre(300000)}, 3},
      {"down held 0.5 s", {centre(1200000), down(300000), centre(300000), down(500000), centre(300000),
                           down(300000), centre(300000)}, 3},
      {"down held 0.500001 s", {centre(1200000), down(300000), centre(300000), down(500001), centre(300000),
                                down(300000), centre(300000)}, 0},
      {"centre between downs 0.1 s", {centre(1200000), down(300000), centre(100000), down(300000),
                                      centre(300000), down(300000), centre(300000)}, 0},
      {"centre between downs 0.100001 s", {centre(1200000), down(300000), centre(100001), down(300000),
                                           centre(300000), down(300000), centre(300000)}, 3},
      {"idle centre 1 s after a flick", {left(300000), centre(1000000), up(300000), centre(300000), up(300000),
                                         centre(300000), up(300000), centre(300000)}, 0},
      {"idle centre 1.000001 s after a flick", {left(300000), centre(1000001), up(300000), centre(300000),
                                                up(300000), centre(300000), up(300000), centre(300000)}, 4},
      {"both sticks deflected keep the down running",
       {centre(1200000), down(60000), both_deflected(60000), centre(300000), down(300000), centre(300000),
        down(300000), centre(300000)}, 3},
      {"both sticks deflected make the down too long",
       {centre(1200000), down(60000), both_deflected(500000), centre(300000), down(300000), centre(300000),
        down(300000), centre(300000)}, 0},
      {"the way back through the middle zone counts as the flick",
       {centre(1200000), {0.0f, -0.9f, 50000}, {0.0f, -0.5f, 60000}, centre(300000), down(300000),
        centre(300000), down(300000), centre(300000)}, 3},
  };
  for (const Case& c : cases) {
    // Each sequence starts from a second of centre, which breaks whatever came before.
    run({centre(1500000)});
    auto reports = run(c.holds);
    if (c.command == 0) {
      // reports[0] is evaluated only when the expectation fails, and then there is a report to
      // read.
      EXPECT_TRUE(reports.empty()) << c.what << ": reported " << reports[0].command;
    } else {
      ASSERT_EQ(reports.size(), 1u) << c.what;
      EXPECT_EQ(reports[0].command, c.command) << c.what;
      // The command has to come in the closing centre hold, not as soon as the last flick ends.
      EXPECT_EQ(reports[0].hold, c.holds.size() - 1) << c.what;
    }
  }
}

TEST_F(Gestures, ReportedWhenTheLastCentreIsHeldLongerThanATenthOfASecond) {
  auto sticks = command_sticks(3);
  // Without its closing centre the sequence is complete but for the last code; the calls below
  // then supply that centre at exact microseconds.
  sticks.pop_back();
  EXPECT_TRUE(run(sticks).empty());
  const uint32_t t0 = next_;
  EXPECT_EQ(call(0, 0, t0), 0);
  EXPECT_EQ(call(0, 0, t0 + 100000), 0);
  EXPECT_EQ(call(0, 0, t0 + 100001), 3);
  EXPECT_EQ(call(0, 0, t0 + 100002), 0);
}

TEST_F(Gestures, LeavingTheGroundBreaksASequence) {
  // One step off the ground in the middle of the second centre hold.
  auto sticks = command_sticks(2);
  int reported = 0;
  next_ = drive_sticks(sticks, next_, kStepUs, [&](size_t hold, uint32_t offset, uint32_t t, float roll, float pitch) {
    // Must be set before the call, which reads it. Hold 4 is the centre after the second flick,
    // and a single step of 1 ms in the air is enough to spoil the sequence.
    onground = (hold == 4 && offset == 150000) ? 0 : 1;
    reported += call(roll, pitch, t) != 0;
    if (onground == 0) {
      EXPECT_EQ(setgesture, GESTURE_OTHER);
      EXPECT_EQ(lastgesture, GESTURE_OTHER);
    }
    return true;
  });
  EXPECT_EQ(reported, 0);
  // The whole sequence made again on the ground works.
  onground = 1;
  auto reports = run(command_sticks(2));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].command, 2);
}

TEST_F(Gestures, NothingIsRecognisedInFlight) {
  onground = 0;
  const auto before = history();
  EXPECT_TRUE(run(command_sticks(1)).empty());
  // In flight no code is recorded at all, so the buffer stays as it was.
  EXPECT_EQ(history(), before);
  EXPECT_EQ(setgesture, GESTURE_OTHER);
  EXPECT_EQ(lastgesture, GESTURE_OTHER);
}

TEST_F(Gestures, StickPositionClasses) {
  // An axis counts as deflected beyond 0.7 and as centred below 0.2, both strictly: 0.71 is a
  // flick and 0.7 is not, 0.19 is centre and 0.2 is not. A flick also needs the other axis near
  // the middle.
  struct Case {
    float roll, pitch;
    int cls;  // -1: no class
  } cases[] = {
      {0, 0, GESTURE_CENTER},       {-0.7f, 0, -1},       {-0.71f, 0, GESTURE_LEFT},  {0.7f, 0, -1},
      {0.71f, 0, GESTURE_RIGHT},    {0, -0.7f, -1},       {0, -0.71f, GESTURE_DOWN},  {0, 0.71f, GESTURE_UP},
      {0.2f, 0, -1},                {-0.2f, 0, -1},       {0, 0.2f, -1},              {0.19f, -0.19f, GESTURE_CENTER},
      {-0.8f, -0.8f, -1},           {-0.8f, 0.19f, GESTURE_LEFT}, {0.19f, -0.8f, GESTURE_DOWN}, {0.5f, 0, -1},
  };
  uint32_t t = kStart;
  for (const Case& c : cases) {
    // Reset to a value that is no class, because a position without one leaves the variable alone
    // and would otherwise show the previous case's class.
    gesture_start = -1;
    call(c.roll, c.pitch, t += kStepUs);
    EXPECT_EQ(gesture_start, c.cls) << c.roll << ", " << c.pitch;
  }
}

TEST_F(Gestures, HeldCodesInTheHistory) {
  // A long hold adds codes on top of its own: 0.7 s of centre adds GESTURE_LONG and 1.2 s adds
  // GESTURE_CENTER_IDLE as well. A flick of 0.6 s also gets GESTURE_LONG, which is what breaks a
  // sequence with too long a flick.
  struct Case {
    std::vector<StickHold> holds;
    std::vector<uint8_t> newest;  // newest first
  } cases[] = {
      {{left(300000), centre(700000)}, {GESTURE_LONG, GESTURE_CENTER, GESTURE_LEFT}},
      {{left(300000), centre(1200000)}, {GESTURE_CENTER_IDLE, GESTURE_LONG, GESTURE_CENTER, GESTURE_LEFT}},
      {{right(600000), centre(300000)}, {GESTURE_CENTER, GESTURE_LONG, GESTURE_RIGHT}},
      // less than 0.1 s of centre between two lefts: one left
      {{left(300000), centre(50000), left(300000), centre(300000)}, {GESTURE_CENTER, GESTURE_LEFT, GESTURE_CENTER_IDLE}},
  };
  for (const auto& c : cases) {
    run({centre(1500000)});
    run(c.holds);
    // Only the entries listed are compared; older ones are left open.
    for (size_t i = 0; i < c.newest.size(); ++i) EXPECT_EQ(gbuffer[i], c.newest[i]) << i;
  }
}

TEST(GestureHistory, KeepsTheSevenNewestCodes) {
  // Eight codes go into seven places, so code 1 drops out, and none of these steps completes a
  // command.
  for (int code = 1; code <= 8; ++code) EXPECT_EQ(gesture_sequence(code), 0);
  EXPECT_EQ(history(), (std::array<uint8_t, GSIZE>{8, 7, 6, 5, 4, 3, 2}));
  // the same code again is not recorded
  EXPECT_EQ(gesture_sequence(8), 0);
  EXPECT_EQ(gbuffer[1], 7);
}
