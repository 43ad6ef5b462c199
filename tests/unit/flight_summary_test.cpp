#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "world/flight_summary.h"

namespace {

using sim::LogRow;

constexpr double kRadPerDeg = 0.017453292519943295;

// 10 s at 1 kHz: on the ground until 1 s; level-mode hover from 1 s to 5 s
// with roll at a steady 3 degrees and pitch swinging +-4 degrees; rate mode
// from 5 s with the roll stick at 0.5, the normal set until 7.5 s and the
// high set after; altitude between 0.9 and 1.1 m in the air.
std::vector<LogRow> synthetic_flight() {
  std::vector<LogRow> rows;
  for (int ms = 0; ms < 10000; ++ms) {
    double t = ms / 1000.0;
    LogRow r;
    r.t_s = t;
    r.battery_v = 4.2 - 0.03 * t;
    bool airborne = t >= 1.0;
    r.altitude_m = airborne ? 1.0 + 0.1 * std::sin(t) : 0.0;
    if (t < 5.0) {
      r.switches[0] = 1;
      r.attitude_deg = {3.0, ms % 2 ? 4.0 : -4.0, 0};
      // The first second in the air is not hover yet (settling).
      if (t < 2.0) r.attitude_deg[0] = 20.0;
    } else {
      r.switches[1] = t >= 7.5 ? 1 : 0;
      r.sticks[0] = 0.5;
      r.sticks[2] = -0.25;
      // Normal set: 90 deg/s asked, 80 flown; high set: 180 asked, 170 flown.
      // Yaw: -45 (normal) or -148.5 (high) asked, 0 flown.
      r.rate_rad_s = {(t >= 7.5 ? 170.0 : 80.0) * kRadPerDeg, 0, 0};
      r.attitude_deg = {t >= 9.0 ? -35.0 : 25.0, 1.0, 0};
    }
    rows.push_back(r);
  }
  return rows;
}

TEST(FlightSummary, NumbersOfASyntheticFlight) {
  sim::SummaryOptions options;
  options.charge_start = 0.9;
  options.charge_end = 0.85;
  sim::FlightSummary s = sim::summarize_flight(synthetic_flight(), options);
  // Hover is counted from 2 s (level, centred, a second in the air) to 5 s.
  EXPECT_NEAR(s.hover_s, 3.0, 0.002);
  EXPECT_NEAR(*s.hover_roll_rms_deg, 3.0, 1e-9);
  EXPECT_NEAR(*s.hover_pitch_rms_deg, 4.0, 1e-9);
  EXPECT_NEAR(s.airborne_s, 9.0, 0.002);
  EXPECT_EQ(*s.worst_roll_deg, 35.0);
  EXPECT_EQ(*s.worst_pitch_deg, 4.0);
  EXPECT_NEAR(*s.altitude_min_m, 1.0 + 0.1 * std::sin(4.712389), 1e-6);
  EXPECT_NEAR(*s.altitude_max_m, 1.1, 1e-6);
  EXPECT_NEAR(s.rate_mode_s, 5.0, 0.002);
  EXPECT_NEAR(*s.rate_error_rms_deg_s[0], 10.0, 1e-6);
  EXPECT_NEAR(*s.rate_error_rms_deg_s[1], 0.0, 1e-9);
  // Yaw: half the time 45 deg/s short, half 148.5.
  EXPECT_NEAR(*s.rate_error_rms_deg_s[2], std::sqrt((45.0 * 45.0 + 148.5 * 148.5) / 2), 0.05);
  EXPECT_NEAR(*s.battery_start_v - *s.battery_end_v, 0.03 * 9.999, 1e-9);
  EXPECT_NEAR(*s.charge_used, 0.05, 1e-12);
}

TEST(FlightSummary, GivenHoverWindowsReplaceTheSearch) {
  sim::SummaryOptions options;
  options.hover_windows = {{1.0, 1.5}, {4.0, 4.5}};
  sim::FlightSummary s = sim::summarize_flight(synthetic_flight(), options);
  EXPECT_NEAR(s.hover_s, 1.0, 0.002);
  EXPECT_NEAR(*s.hover_roll_rms_deg, std::sqrt((20.0 * 20.0 + 3.0 * 3.0) / 2), 1e-6);
}

TEST(FlightSummary, NoFlightGivesDashes) {
  std::vector<LogRow> rows(100);
  for (size_t i = 0; i < rows.size(); ++i) rows[i].t_s = i * 0.001;
  sim::FlightSummary s = sim::summarize_flight(rows);
  EXPECT_FALSE(s.hover_roll_rms_deg);
  EXPECT_FALSE(s.worst_roll_deg);
  EXPECT_FALSE(s.rate_error_rms_deg_s[0]);
  EXPECT_FALSE(s.charge_used);

  char* text = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  sim::print_summary(out, s);
  std::fclose(out);
  std::string printed(text, size);
  free(text);
  EXPECT_NE(printed.find("  hover roll error RMS           -\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("  flight time                 0.10 s\n"), std::string::npos) << printed;
}

TEST(FlightSummary, CommandedRatesOfBothSets) {
  LogRow r;
  r.sticks = {1.0, -0.5, 1.0, 0.5};
  EXPECT_EQ(sim::commanded_rate_deg_s(r), (std::array<double, 3>{180, -90, 180}));
  r.switches[1] = 1;
  std::array<double, 3> high = sim::commanded_rate_deg_s(r);
  EXPECT_DOUBLE_EQ(high[0], 360);
  EXPECT_DOUBLE_EQ(high[1], -180);
  EXPECT_DOUBLE_EQ(high[2], 594);
}

}  // namespace

namespace {

// 3 s in the air at 1 kHz in rate mode, full roll stick (180 deg/s asked,
// 170 flown), upright until 1 s, the motors unpowered for a 0.1 s reversal
// (0 deg/s flown), then reversed and pushing, rolled 176 deg, with pitch 2 deg.
std::vector<LogRow> flight_with_a_reversal() {
  std::vector<LogRow> rows;
  for (int ms = 0; ms < 3000; ++ms) {
    LogRow r;
    r.t_s = ms / 1000.0;
    r.altitude_m = 1.0;
    r.sticks[0] = 1.0;
    bool upright = r.t_s < 1.0, dead = !upright && r.t_s < 1.1;
    int dir = upright ? 1 : dead ? 0 : -1;
    r.motor_direction = {dir, dir, dir, dir};
    r.motor_duty = {dead ? 0.0 : 0.5, dead ? 0.0 : 0.5, dead ? 0.0 : 0.5, dead ? 0.0 : 0.5};
    r.rate_rad_s[0] = (dead ? 0.0 : 170.0) * kRadPerDeg;
    r.attitude_deg = {upright ? 4.0 : -176.0, 2.0, 0};
    rows.push_back(r);
  }
  return rows;
}

}  // namespace

TEST(FlightSummary, ReversalDeadTimesAreLeftOutOfTheRateErrorAndReportedApart) {
  std::vector<LogRow> rows = flight_with_a_reversal();
  std::vector<sim::TimeWindow> dead = sim::reversal_dead_times(rows);
  ASSERT_EQ(dead.size(), 1u);
  EXPECT_NEAR(dead[0].from_s, 1.0, 1e-9);
  EXPECT_NEAR(dead[0].until_s, 1.1, 1e-9);
  sim::FlightSummary s = sim::summarize_flight(rows);
  EXPECT_NEAR(*s.rate_error_rms_deg_s[0], 10.0, 1e-6);
  EXPECT_NEAR(s.reversal_s, 0.1, 0.002);
  EXPECT_NEAR(*s.reversal_rate_error_rms_deg_s[0], 180.0, 1e-6);
}

TEST(FlightSummary, AttitudeErrorIsFromTheHeldAttitude) {
  struct Case {
    const char* what;
    double roll, pitch;
    int direction;
    double duty;
    double roll_error, tilt;
  };
  const Case cases[] = {
      {"upright", 4.0, 2.0, 1, 0.5, 4.0, 4.47},
      {"upside down, pushing", -176.0, 2.0, -1, 0.5, 4.0, 4.47},
      {"upside down the other way", 177.0, 0.0, -1, 0.5, -3.0, 3.0},
      // Failsafe: the sticks zeroed ask for the reversed direction, but the
      // motors are stopped: nothing is held upside down.
      {"reversed but stopped", 3.0, 0.0, -1, 0.0, 3.0, 3.0},
      {"upside down while upright is held", 180.0, 0.0, 1, 0.5, 180.0, 180.0},
  };
  for (const Case& c : cases) {
    LogRow r;
    r.attitude_deg = {c.roll, c.pitch, 0};
    r.motor_direction = {c.direction, c.direction, c.direction, c.direction};
    r.motor_duty = {c.duty, c.duty, c.duty, c.duty};
    std::array<double, 2> e = sim::attitude_error_deg(r);
    EXPECT_NEAR(e[0], c.roll_error, 1e-9) << c.what;
    EXPECT_NEAR(e[1], c.pitch, 1e-9) << c.what;
    EXPECT_NEAR(sim::tilt_from_held_deg(r), c.tilt, 0.01) << c.what;
  }
}
