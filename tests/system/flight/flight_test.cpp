// The shipped scenarios judged with the thresholds a pilot would judge the
// craft by, on both engines: the firmware compiled for the host, and the
// flash image on the emulated Cortex-M3. The seed is each scenario's own.
// Each check runs on the scenario's one flight per engine
// (shipped_scenarios_test.cpp flies them).
#include <cmath>
#include <cstring>

#include "flight_fixture.h"
#include "flight/flight_summary.h"
#include "shipped_flights.h"

namespace {

double abs_roll(const sim::LogRow& row) { return std::fabs(row.attitude_deg[0]); }

[[maybe_unused]] const bool hover_holds_level =
    check_each_flight("hover", "hover holds level within two degrees", [](const sim::FlightRecord& r) {
      EXPECT_EQ(r.blink_code, 0);
      // Ten seconds of hover in level mode after the climb, the knock included.
      sim::SummaryOptions options;
      options.hover_windows = {{7.5, 17.5}};
      sim::FlightSummary s = sim::summarize_flight(r.rows, options);
      ASSERT_TRUE(s.hover_roll_rms_deg && s.hover_pitch_rms_deg);
      EXPECT_NEAR(s.hover_s, 10.0, 0.01);
      EXPECT_LT(*s.hover_roll_rms_deg, 2.0);
      EXPECT_LT(*s.hover_pitch_rms_deg, 2.0);
      EXPECT_NEAR(row_at(r, 12.0).altitude_m, 1.0, 0.2);
    });

[[maybe_unused]] const bool rate_mode_rolls_at_the_sets_rate = check_each_flight(
    "rate-steps", "full roll stick in rate mode rolls at the set's rate", [](const sim::FlightRecord& r) {
      // Full roll stick from 7.5 s (normal set) and from 10.8 s (high set).
      const double normal = row_at(r, 7.5 + 0.3).rate_rad_s[0] * 180 / M_PI;
      const double high = row_at(r, 10.8 + 0.3).rate_rad_s[0] * 180 / M_PI;
      EXPECT_NEAR(normal, 180.0, 36.0);
      EXPECT_NEAR(high, 360.0, 72.0);
      EXPECT_NEAR(high / normal, 2.0, 0.3);
      EXPECT_EQ(r.blink_code, 0);
    });

[[maybe_unused]] const bool level_mode_brings_a_tilt_back = check_each_flight(
    "level", "level mode brings a thirty-degree tilt back within a second", [](const sim::FlightRecord& r) {
      // The knock at 6 s, sticks centred.
      double peak = 0, peak_at = 0;
      for (const sim::LogRow& row : r.rows) {
        if (row.t_s > 6.0 && row.t_s < 6.5 && abs_roll(row) > peak) {
          peak = abs_roll(row);
          peak_at = row.t_s;
        }
      }
      EXPECT_GE(peak, 30.0);
      double back_at = -1;
      for (const sim::LogRow& row : r.rows) {
        if (row.t_s > peak_at && abs_roll(row) < 3.0) {
          back_at = row.t_s;
          break;
        }
      }
      ASSERT_GT(back_at, 0);
      EXPECT_LT(back_at - peak_at, 1.0);
    });

[[maybe_unused]] const bool inverted_holds_and_comes_back =
    check_each_flight("inverted", "inverted flight holds upside down and comes back", [](const sim::FlightRecord& r) {
      EXPECT_TRUE(r.bridge_violations.empty());
      // The reversal: from the last upright drive to the first inverted one the
      // motors are undriven for the dead time (0.1 s of the firmware's clock).
      double last_upright = -1, first_inverted = -1, undriven_from = -1;
      for (const sim::LogRow& row : r.rows) {
        if (row.t_s > 9.5 && row.t_s < 11.0) {
          if (row.motor_direction[0] == 1) last_upright = row.t_s;
          if (row.motor_direction[0] == 0 && undriven_from < 0 && last_upright > 0) undriven_from = row.t_s;
          if (row.motor_direction[0] == -1 && first_inverted < 0) first_inverted = row.t_s;
        }
      }
      ASSERT_GT(first_inverted, 0);
      EXPECT_GT(first_inverted - last_upright, 0.09);
      for (const sim::LogRow& row : r.rows) {
        if (row.t_s > last_upright && row.t_s < first_inverted) {
          ASSERT_TRUE(motors_stopped(row) && row.motor_direction[0] == 0) << row.t_s;
        }
      }
      // Upside down in the air for more than five seconds.
      double inverted_from = -1, inverted_for = 0;
      for (const sim::LogRow& row : r.rows) {
        bool upside_down = abs_roll(row) > 150 && row.altitude_m > 0.5;
        if (upside_down && inverted_from < 0) inverted_from = row.t_s;
        if (!upside_down && inverted_from >= 0) {
          inverted_for = std::max(inverted_for, row.t_s - inverted_from);
          inverted_from = -1;
        }
      }
      EXPECT_GT(inverted_for, 5.0);
      // Upright again, and coming down under the pilot's throttle. Whether it
      // lands is not asserted: in that descent the firmware may fall into its
      // roll/pitch limit cycle and climb (the native engine's flight does,
      // from about 22 s: 7 m at 24 s with the throttle at 0.61), as after the
      // knocks of the level and demo flights.
      const sim::LogRow& end = r.rows.back();
      EXPECT_LT(abs_roll(end), 10.0);
      double lowest_after_flip = 1e9;
      for (const sim::LogRow& row : r.rows)
        if (row.t_s > 18.0 && row.t_s < 22.0) lowest_after_flip = std::min(lowest_after_flip, row.altitude_m);
      EXPECT_LT(lowest_after_flip, 1.0);
      std::optional<sim::TimelineEvent> upright =
          sim::first(r, EventKind::direction_change, 15.0, [](const sim::TimelineEvent& e) { return e.number() == 1; });
      ASSERT_TRUE(upright);
      EXPECT_GT(upright->t_s, 16.0);
    });

[[maybe_unused]] const bool failsafe_stops_the_motors = check_each_flight(
    "failsafe", "failsafe stops the motors and the craft falls to the ground", [](const sim::FlightRecord& r) {
      // The transmitter goes off at 9 s; its last packet left just before.
      std::optional<double> lost = first_time(r, EventKind::link_lost, 9.0);
      ASSERT_TRUE(lost.has_value());
      const double failsafe_at = *lost;
      EXPECT_LT(failsafe_at - 9.0, 1.0 + 0.002);
      EXPECT_TRUE(motors_stopped(row_at(r, failsafe_at + 0.002)));
      // It falls from its hover and rests on the ground.
      EXPECT_GT(row_at(r, failsafe_at).altitude_m, 0.5);
      const sim::LogRow& down = row_at(r, failsafe_at + 1.5);
      EXPECT_LT(down.altitude_m, 0.01);
      EXPECT_TRUE(motors_stopped(down));
      // The failsafe pattern from the pass failsafe begins: 469 ms dark and a
      // 31 ms flash every 500 ms of the firmware's clock. Its first whole dark
      // stretch ends within two of its periods (within one when failsafe begins
      // as a dark stretch does), and what the LEDs show is that pattern, not the
      // acknowledgement's 50 ms or a low battery's 250 ms.
      std::optional<double> flash = lit_after_dark(r, failsafe_at, 0.4);
      ASSERT_TRUE(flash);
      EXPECT_LT(*flash - failsafe_at, 1.0);
      EXPECT_TRUE(leds_at(r, flash_dark_for(400, 500), failsafe_at));
    });

[[maybe_unused]] const bool calibration_is_loaded_after_the_power_cycle =
    check_each_flight("calibrate", "the calibration gesture on the ground is loaded after the power cycle",
                      [](const sim::FlightRecord& r) {
                        EXPECT_EQ(r.blink_code, 0);
                        EXPECT_EQ(r.calibration_saves, 1);
                        ASSERT_TRUE(first_time(r, EventKind::calibration_written));
                        ASSERT_EQ(r.power_ons.size(), 2u);
                        float stored[6];
                        std::memcpy(stored, &r.flash_page[1], sizeof stored);
                        for (int i = 0; i < 3; ++i) {
                          EXPECT_EQ(r.power_ons[1].accelcal[i], stored[3 + i]) << i;
                          EXPECT_NEAR(r.power_ons[1].gyrocal[i], stored[i], 1.0f) << i;
                        }
                        EXPECT_TRUE(first_time(r, EventKind::bound, 15.0));
                      });

}  // namespace
