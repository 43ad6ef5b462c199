// The stick mapping file: what its readings make of each stick, what it
// refuses (one line naming the file, the line and the key), and the text
// the calibration writes read back as the same mapping.
#include <gtest/gtest.h>

#include <string>

#include "app/tool_options.h"
#include "input/stick_calibration.h"
#include "input/stick_mapping.h"

namespace {

TEST(StickMapping, ReadingsBecomeStickPositionsEitherWayRound) {
  sim::StickMapping m = sim::default_stick_mapping();
  // An axis that is not centred at 0 and reads lower at its high end, as a
  // transmitter's throttle may.
  m.stick(sim::Stick::throttle) = {2, 30000, 10000, -20000};
  struct Case {
    sim::Stick stick;
    int raw;
    double position;
  } cases[] = {
      {sim::Stick::roll, 0, 0.0},           {sim::Stick::roll, 32767, 1.0},       {sim::Stick::roll, -32768, -1.0},
      {sim::Stick::roll, -16384, -0.5},     {sim::Stick::pitch, -32768, 1.0},     {sim::Stick::pitch, 16384, -0.5},
      {sim::Stick::throttle, 10000, 0.5},   {sim::Stick::throttle, -20000, 1.0},  {sim::Stick::throttle, -5000, 0.75},
      {sim::Stick::throttle, 20000, 0.25},  {sim::Stick::throttle, 30000, 0.0},   {sim::Stick::throttle, -32768, 1.0},
      {sim::Stick::throttle, 32767, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(sim::stick_name(c.stick)) + " at " + std::to_string(c.raw));
    EXPECT_NEAR(m.position(c.stick, c.raw), c.position, 1e-4);
  }
}

TEST(StickMapping, BadFilesNameTheLineAndTheKey) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"[roll]\naxis = 3\ndeadband = 0.1\n", "m.toml:3: roll.deadband: unknown key"},
      {"[rol]\naxis = 3\n", "m.toml:1: rol: unknown key"},
      {"[buttons]\nfire = 2\n", "m.toml:2: buttons.fire: unknown key"},
      {"[pitch]\naxis = 64\n", "m.toml:2: pitch.axis: must be 0 .. 63, found 64"},
      {"[pitch]\naxis = -1\n", "m.toml:2: pitch.axis: must be 0 .. 63, found -1"},
      {"[yaw]\naxis = 1.5\n", "m.toml:2: yaw.axis: expected an integer"},
      {"[yaw]\nhigh = 40000\n", "m.toml:2: yaw.high: must be -32768 .. 32767, found 40000"},
      {"[throttle]\nlow = 0\ncentre = 0\n", "m.toml:1: throttle.centre: must lie between low and high"},
      {"[buttons]\nquit = 128\n", "m.toml:2: buttons.quit: must be -1 .. 127, found 128"},
      {"roll = 3\n", "m.toml:1: roll: expected a table ([roll])"},
      {"[roll\n", "m.toml:1: syntax: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      sim::parse_stick_mapping(c.text, "m.toml");
      ADD_FAILURE() << "accepted";
    } catch (const sim::BadInput& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
      EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
    }
  }
}

TEST(StickMapping, CalibrationFindsEachStickAndButtonAndItsFileReadsBack) {
  // A device whose roll is axis 2 and reads lower to the right, pitch axis 0,
  // yaw axis 3, throttle axis 1 centred at 1000; buttons 4, 5 and 1 for the
  // first three roles, and only three buttons.
  sim::StickCalibration cal;
  std::vector<int> axes{0, 1000, 0, 0};
  std::vector<bool> up(3, false), down = up;
  auto hold = [&](size_t axis, int raw) {
    axes[axis] = raw;
    cal.take(axes, up);
  };
  auto move_and_back = [&](size_t axis, int end) {
    const int centre = axes[axis];
    hold(axis, centre + (end - centre) / 2);
    hold(axis, end);
    hold(axis, centre + (end - centre) / 2);
    hold(axis, centre);
  };
  cal.take(axes, up);
  down[0] = true;
  EXPECT_TRUE(cal.take(axes, down));  // centre taken
  cal.take(axes, up);
  move_and_back(2, -32000);  // roll right
  move_and_back(2, 31000);   // roll left
  move_and_back(0, -30000);  // pitch forward
  move_and_back(0, 30000);
  move_and_back(3, 32767);   // yaw right
  move_and_back(3, -32768);
  move_and_back(1, -31000);  // throttle up
  move_and_back(1, 32000);
  for (size_t b : {2u, 0u, 1u}) {
    std::vector<bool> pressed = up;
    pressed[b] = true;
    cal.take(axes, pressed);
    cal.take(axes, up);
  }
  ASSERT_TRUE(cal.done()) << cal.prompt();
  const sim::StickMapping& m = cal.mapping();
  EXPECT_EQ(m.stick(sim::Stick::roll).axis, 2);
  EXPECT_EQ(m.stick(sim::Stick::roll).high, -32000);
  EXPECT_EQ(m.stick(sim::Stick::roll).low, 31000);
  EXPECT_EQ(m.stick(sim::Stick::pitch).axis, 0);
  EXPECT_EQ(m.stick(sim::Stick::yaw).axis, 3);
  EXPECT_EQ(m.stick(sim::Stick::throttle).axis, 1);
  EXPECT_EQ(m.stick(sim::Stick::throttle).centre, 1000);
  EXPECT_EQ(m.stick(sim::Stick::throttle).high, -31000);
  EXPECT_EQ(m.button(sim::ButtonRole::transmitter), 2);
  EXPECT_EQ(m.button(sim::ButtonRole::level), 0);
  EXPECT_EQ(m.button(sim::ButtonRole::high_rate), 1);
  EXPECT_EQ(m.button(sim::ButtonRole::quit), sim::kNoButton);

  const sim::StickMapping back = sim::parse_stick_mapping(sim::stick_mapping_text(m), "written.toml");
  for (sim::Stick s : sim::kSticks) {
    EXPECT_EQ(back.stick(s).axis, m.stick(s).axis);
    EXPECT_EQ(back.stick(s).low, m.stick(s).low);
    EXPECT_EQ(back.stick(s).centre, m.stick(s).centre);
    EXPECT_EQ(back.stick(s).high, m.stick(s).high);
  }
  EXPECT_EQ(back.buttons, m.buttons);
}

TEST(StickMapping, CalibrationTakesTheLowEndOnlyOnTheOtherSideOfCentreFromTheHigh) {
  // Roll is axis 0, pitch axis 1, both centred at 0.
  sim::StickCalibration cal;
  std::vector<int> axes{0, 0};
  const std::vector<bool> up(2, false);
  auto moves = [&](size_t axis, std::initializer_list<int> readings) {
    for (int raw : readings) {
      axes[axis] = raw;
      cal.take(axes, up);
    }
  };
  cal.take(axes, up);
  EXPECT_TRUE(cal.take(axes, {true, false}));  // centre taken
  cal.take(axes, up);
  moves(0, {30000, 0});  // roll right
  const std::string low_prompt = cal.prompt();
  moves(0, {29000, 0});  // right again, where left was asked
  EXPECT_EQ(cal.prompt(), low_prompt);
  moves(0, {-31000, 0});  // roll left
  EXPECT_NE(cal.prompt(), low_prompt);
  // Pitch forward, then back and swung through centre to the far forward
  // side on the way back: the back end stays where it went.
  moves(1, {-30000, 0});
  moves(1, {20000, -32000, 0});
  const sim::StickMapping& m = cal.mapping();
  EXPECT_EQ(m.stick(sim::Stick::roll).high, 30000);
  EXPECT_EQ(m.stick(sim::Stick::roll).low, -31000);
  EXPECT_EQ(m.stick(sim::Stick::pitch).high, -30000);
  EXPECT_EQ(m.stick(sim::Stick::pitch).low, 20000);
  EXPECT_NO_THROW(sim::parse_stick_mapping(sim::stick_mapping_text(m), "written.toml"));
}

}  // namespace
