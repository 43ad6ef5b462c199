// The numbers that tell how a flight went, from its log.
//
// Hover: rows inside the given hover windows, or, without windows, rows where
// level mode is on, roll, pitch and yaw sticks are centred and the craft is
// in the air, once that has lasted `hover_settle_s`; the error is measured
// from the attitude being held: upright, or upside down while the motors run
// the inverted-flight way. Rate tracking: rows in rate mode in the air, the
// rate the sticks command (180 deg/s at full stick on every axis in the
// normal set; 360 deg/s roll and pitch and 594 deg/s yaw in the high set)
// against the true body rate. The dead times of motor reversals (all motors
// unpowered between one direction and the other, whatever the sticks ask)
// are left out of it and reported apart. Yaw settling: see below.
#pragma once

#include <array>
#include <cstdio>
#include <optional>
#include <vector>

#include "flight/log_row.h"

namespace sim {

struct TimeWindow {
  double from_s = 0, until_s = 0;
};

struct SummaryOptions {
  std::vector<TimeWindow> hover_windows;  // empty: found from the log
  double airborne_m = 0.03;
  double centred_stick = 0.05;
  double hover_settle_s = 1.0;
  // Battery charge (0..1) at the start and the end, when the world knows it.
  std::optional<double> charge_start, charge_end;
  // Ground contacts beyond the craft's landing limits, when the world knows them.
  int crashes = 0;
};

struct FlightSummary {
  double duration_s = 0;
  double hover_s = 0;  // time counted as hover
  std::optional<double> hover_roll_rms_deg, hover_pitch_rms_deg;
  double airborne_s = 0;
  std::optional<double> worst_roll_deg, worst_pitch_deg;  // |angle| while airborne
  std::optional<double> altitude_min_m, altitude_max_m;   // while airborne
  double rate_mode_s = 0;
  std::array<std::optional<double>, 3> rate_error_rms_deg_s;  // roll, pitch, yaw
  double reversal_s = 0;  // rate-mode time in the air inside reversal dead times
  std::array<std::optional<double>, 3> reversal_rate_error_rms_deg_s;
  std::optional<double> battery_start_v, battery_end_v;
  std::optional<double> charge_used;
  // Time in the air a full charge gives at this flight's draw: time in the
  // air over the share of the charge used.
  std::optional<double> flight_time_estimate_s;
  // Yaw steps in rate mode in the air (the commanded yaw rate changing by at
  // least 30 deg/s from one row to the next): how long until the yaw rate
  // stays within 10 % of the step (at least 5 deg/s) of the command for
  // 0.2 s, the worst of them (3 s: not within 3 s; a step the next one
  // follows before it settled gives no time), and the yaw rate error RMS
  // from 0.3 s to 1 s after each step.
  int yaw_steps = 0;
  std::optional<double> yaw_settling_worst_s;
  std::optional<double> yaw_after_step_rms_deg_s;
  int crashes = 0;
};

// The rate (deg/s) the sticks command in rate mode, per axis.
std::array<double, 3> commanded_rate_deg_s(const LogRow& row);

// Roll and pitch error (deg) from the attitude the row holds: upright, or
// upside down while all four motors run the inverted-flight way and push.
std::array<double, 2> attitude_error_deg(const LogRow& row);
// The angle (deg) between the craft's up axis and the held attitude's.
double tilt_from_held_deg(const LogRow& row);

// The dead times of the motor reversals in the log: from the last row with
// every motor turning one way to the first with every motor turning the other.
std::vector<TimeWindow> reversal_dead_times(const std::vector<LogRow>& rows);

FlightSummary summarize_flight(const std::vector<LogRow>& rows, const SummaryOptions& options = {});

// A small aligned table, "-" where a number has no data.
void print_summary(std::FILE* out, const FlightSummary& summary);

}  // namespace sim
