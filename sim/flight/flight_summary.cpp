/*
 * Reduces a flight's log rows to the figures of a FlightSummary and prints them as a table.
 * summarize_flight() finds the reversal dead times first, then makes one pass in which each row's
 * time step weights its errors into the hover, rate mode or reversal sums; the yaw steps get a
 * pass of their own afterwards. Rows are taken to be in time order. A figure without data stays an
 * empty optional from Rms::value() through to the "-" that number() prints.
 */
#include "flight/flight_summary.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace sim {

namespace {

constexpr double kFullStickRate_deg_s = 180.0;
constexpr double kHighRollPitch = 2.0, kHighYaw = 3.3;

// A weighted mean of squares.
class Rms {
 public:
  // The main pass weights by row duration, so densely logged stretches do not dominate: an error
  // of 3 for 1 s and 0 for 3 s gives sqrt(9 / 4) = 1.5.
  void add(double value, double weight) {
    sum_ += value * value * weight;
    weight_ += weight;
  }
  std::optional<double> value() const {
    // No weight means no samples, or a log of one row, whose time step is 0; dividing would give
    // NaN.
    if (weight_ <= 0) return std::nullopt;
    return std::sqrt(sum_ / weight_);
  }

 private:
  double sum_ = 0, weight_ = 0;
};

void keep_max(std::optional<double>& slot, double v) {
  if (!slot || v > *slot) slot = v;
}
void keep_min(std::optional<double>& slot, double v) {
  if (!slot || v < *slot) slot = v;
}

bool sticks_centred(const LogRow& row, double centred) {
  return std::fabs(row.sticks[0]) <= centred && std::fabs(row.sticks[1]) <= centred &&
         std::fabs(row.sticks[2]) <= centred;
}

// Windows are half open: the row at until_s is outside, so the row that first shows the new motor
// direction counts as normal tracking again.
bool in_windows(double t, const std::vector<TimeWindow>& windows) {
  for (const TimeWindow& w : windows)
    if (t >= w.from_s && t < w.until_s) return true;
  return false;
}

constexpr double kDegPerRad = 57.29577951308232;

constexpr double kYawStep_deg_s = 30, kSettledShare = 0.1, kSettledFloor_deg_s = 5, kSettledFor_s = 0.2;

// For each step, looks ahead up to 3 s for the time the yaw rate takes to settle, and gathers the
// errors from 0.3 s to 1 s after it.
void summarize_yaw_steps(const std::vector<LogRow>& rows, const SummaryOptions& options, FlightSummary& s) {
  Rms after;
  std::optional<double> worst;
  for (size_t i = 1; i < rows.size(); ++i) {
    const LogRow& row = rows[i];
    if (row.switches[0] || row.altitude_m <= options.airborne_m) continue;
    // Commanded rates are compared, not stick positions, so changing the rate set with the stick
    // held is a step too: at full stick, 180 to 594 deg/s is one of 414.
    const double step = commanded_rate_deg_s(row)[2] - commanded_rate_deg_s(rows[i - 1])[2];
    if (std::fabs(step) < kYawStep_deg_s) continue;
    ++s.yaw_steps;
    // A step of 180 deg/s gets a band of 18; one of 40 would get 4, so the floor of 5 applies.
    const double band = std::max(kSettledFloor_deg_s, kSettledShare * std::fabs(step));
    double settled_since = -1, settled_at = -1;
    bool cut_short = false;  // by the next step, before it settled
    for (size_t j = i; j < rows.size() && rows[j].t_s < row.t_s + 3.0; ++j) {
      const LogRow& r = rows[j];
      const double error = commanded_rate_deg_s(r)[2] - r.rate_rad_s[2] * kDegPerRad;
      // Row i is the step itself, hence j > i. Stopping before the error is added keeps errors
      // against the next command out of this step's figures.
      if (j > i && std::fabs(commanded_rate_deg_s(r)[2] - commanded_rate_deg_s(rows[j - 1])[2]) >= kYawStep_deg_s) {
        cut_short = settled_at < 0;
        break;
      }
      const double since = r.t_s - row.t_s;
      if (since >= 0.3 && since < 1.0) after.add(error, 1);
      if (std::fabs(error) <= band) {
        if (settled_since < 0) settled_since = r.t_s;
        // The settling time is the start of the quiet stretch, not the moment it has lasted long
        // enough: in the band from 0.25 s to 0.50 s after the step gives 0.25. Once set, it is not
        // revised.
        if (r.t_s - settled_since >= kSettledFor_s && settled_at < 0) settled_at = settled_since - row.t_s;
      } else {
        settled_since = -1;
      }
    }
    // Only the settling time is dropped: the step stays in yaw_steps, and its errors so far stay
    // in the RMS.
    if (cut_short) continue;  // no settling time to tell
    const double took = settled_at >= 0 ? settled_at : 3.0;
    if (!worst || took > *worst) worst = took;
  }
  s.yaw_settling_worst_s = worst;
  s.yaw_after_step_rms_deg_s = after.value();
}

// Upside down is held only while the reversed motors push: with the motors
// stopped (failsafe, landed) the directions say nothing about the attitude.
bool holding_inverted(const LogRow& row) {
  if (common_direction(row) != -1) return false;
  for (double duty : row.motor_duty)
    if (duty > 0) return true;
  return false;
}

// The result lies in (-180, 180]: 190 becomes -170, and -180 becomes 180.
double wrap_deg(double a) {
  while (a > 180) a -= 360;
  while (a <= -180) a += 360;
  return a;
}

}  // namespace

// While inverted, roll is measured from 180 degrees: a roll of 175 is an error of -5, and -175
// gives -355, wrapped to 5.
std::array<double, 2> attitude_error_deg(const LogRow& row) {
  if (holding_inverted(row)) return {wrap_deg(row.attitude_deg[0] - 180.0), row.attitude_deg[1]};
  return {row.attitude_deg[0], row.attitude_deg[1]};
}

double tilt_from_held_deg(const LogRow& row) {
  // The product of the cosines is the vertical part of the craft's up axis: 1 when level, -1 when
  // upside down. Negating it for inverted flight makes a roll of 180 a tilt of 0.
  double up = std::cos(row.attitude_deg[0] / kDegPerRad) * std::cos(row.attitude_deg[1] / kDegPerRad);
  if (holding_inverted(row)) up = -up;
  // The clamp keeps rounding from taking the value outside the domain of acos, which would give
  // NaN.
  return std::acos(std::clamp(up, -1.0, 1.0)) * kDegPerRad;
}

// A window opens at the first row without the held direction and closes at the first row with the
// opposite one: direction 1 at 1.00 s, 0 at 1.01 s and -1 at 1.05 s gives {1.01, 1.05}.
std::vector<TimeWindow> reversal_dead_times(const std::vector<LogRow>& rows) {
  std::vector<TimeWindow> out;
  int held = 0;          // the last common direction seen
  double left_at = -1;   // when the rows stopped showing it
  for (const LogRow& row : rows) {
    int d = common_direction(row);
    // Motors that stop and start again the same way are no reversal, so the pending start is
    // forgotten.
    if (d == held && d != 0) {
      left_at = -1;
      continue;
    }
    if (d == 0) {
      if (held != 0 && left_at < 0) left_at = row.t_s;
      continue;
    }
    // A flip from one row to the next, with no row of 0 between, leaves left_at at -1 and gives no
    // window.
    if (held != 0 && d == -held && left_at >= 0) out.push_back({left_at, row.t_s});
    held = d;
    left_at = -1;
  }
  return out;
}

std::array<double, 3> commanded_rate_deg_s(const LogRow& row) {
  bool high = row.switches[1] != 0;
  double roll_pitch = kFullStickRate_deg_s * (high ? kHighRollPitch : 1.0);
  double yaw = kFullStickRate_deg_s * (high ? kHighYaw : 1.0);
  return {row.sticks[0] * roll_pitch, row.sticks[1] * roll_pitch, row.sticks[2] * yaw};
}

FlightSummary summarize_flight(const std::vector<LogRow>& rows, const SummaryOptions& options) {
  FlightSummary s;
  if (rows.empty()) return s;
  s.duration_s = rows.back().t_s - rows.front().t_s;
  s.battery_start_v = rows.front().battery_v;
  s.battery_end_v = rows.back().battery_v;
  if (options.charge_start && options.charge_end) s.charge_used = *options.charge_start - *options.charge_end;

  Rms hover_roll, hover_pitch;
  std::array<Rms, 3> rate_error, reversal_error;
  // Found up front, because whether a row lies in a dead time depends on the direction that later
  // rows show.
  const std::vector<TimeWindow> dead_times = reversal_dead_times(rows);
  double hover_candidate_since = -1;  // since when the hover conditions hold, or -1
  for (size_t i = 0; i < rows.size(); ++i) {
    const LogRow& row = rows[i];
    // Each row stands for the time since the one before; the first borrows the gap that follows
    // it, and a lone row weighs nothing.
    double dt = i > 0 ? row.t_s - rows[i - 1].t_s : (rows.size() > 1 ? rows[1].t_s - row.t_s : 0.0);
    bool airborne = row.altitude_m > options.airborne_m;

    bool hover;
    // Given windows replace the conditions altogether: neither altitude, mode nor sticks are
    // checked inside them.
    if (!options.hover_windows.empty()) {
      hover = in_windows(row.t_s, options.hover_windows);
    } else {
      bool candidate = airborne && row.switches[0] && sticks_centred(row, options.centred_stick);
      if (!candidate) hover_candidate_since = -1;
      else if (hover_candidate_since < 0) hover_candidate_since = row.t_s;
      // The settling time itself is not counted afterwards: with conditions met from 2.0 s and a
      // settle time of 1.0 s, hover counts from 3.0 s.
      hover = candidate && row.t_s - hover_candidate_since >= options.hover_settle_s;
    }
    if (hover) {
      std::array<double, 2> error = attitude_error_deg(row);
      hover_roll.add(error[0], dt);
      hover_pitch.add(error[1], dt);
      s.hover_s += dt;
    }

    if (airborne) {
      s.airborne_s += dt;
      // This is the raw attitude, unlike the hover error, so inverted flight shows as a roll near
      // 180.
      keep_max(s.worst_roll_deg, std::fabs(row.attitude_deg[0]));
      keep_max(s.worst_pitch_deg, std::fabs(row.attitude_deg[1]));
      keep_min(s.altitude_min_m, row.altitude_m);
      keep_max(s.altitude_max_m, row.altitude_m);
      if (!row.switches[0]) {
        std::array<double, 3> wanted = commanded_rate_deg_s(row);
        bool reversing = in_windows(row.t_s, dead_times);
        for (size_t axis = 0; axis < 3; ++axis)
          (reversing ? reversal_error : rate_error)[axis].add(wanted[axis] - row.rate_rad_s[axis] * kDegPerRad, dt);
        (reversing ? s.reversal_s : s.rate_mode_s) += dt;
      }
    }
  }
  summarize_yaw_steps(rows, options, s);
  s.crashes = options.crashes;
  // 120 s in the air on 0.25 of the charge gives 480 s. Without a positive charge used there is no
  // estimate, which also avoids dividing by zero.
  if (s.charge_used && *s.charge_used > 0 && s.airborne_s > 0) s.flight_time_estimate_s = s.airborne_s / *s.charge_used;
  s.hover_roll_rms_deg = hover_roll.value();
  s.hover_pitch_rms_deg = hover_pitch.value();
  for (size_t axis = 0; axis < 3; ++axis) {
    s.rate_error_rms_deg_s[axis] = rate_error[axis].value();
    s.reversal_rate_error_rms_deg_s[axis] = reversal_error[axis].value();
  }
  return s;
}

namespace {

std::string number(const std::optional<double>& v, const char* format) {
  if (!v) return "-";
  char buf[48];
  std::snprintf(buf, sizeof buf, format, *v);
  return buf;
}

}  // namespace

void print_summary(std::FILE* out, const FlightSummary& s) {
  struct Line {
    const char* what;
    std::string value;
    const char* unit;
  };
  std::optional<double> voltage_drop;
  if (s.battery_start_v && s.battery_end_v) voltage_drop = *s.battery_start_v - *s.battery_end_v;
  std::optional<double> charge_pct;
  if (s.charge_used) charge_pct = *s.charge_used * 100.0;
  std::optional<double> flight_minutes;
  if (s.flight_time_estimate_s) flight_minutes = *s.flight_time_estimate_s / 60.0;
  const Line lines[] = {
      {"flight time", number(s.duration_s, "%.2f"), "s"},
      {"time in the air", number(s.airborne_s, "%.2f"), "s"},
      {"hover time counted", number(s.hover_s, "%.2f"), "s"},
      {"hover roll error RMS", number(s.hover_roll_rms_deg, "%.2f"), "deg"},
      {"hover pitch error RMS", number(s.hover_pitch_rms_deg, "%.2f"), "deg"},
      {"worst |roll| in the air", number(s.worst_roll_deg, "%.1f"), "deg"},
      {"worst |pitch| in the air", number(s.worst_pitch_deg, "%.1f"), "deg"},
      {"altitude min in the air", number(s.altitude_min_m, "%.3f"), "m"},
      {"altitude max in the air", number(s.altitude_max_m, "%.3f"), "m"},
      {"rate mode time in the air", number(s.rate_mode_s, "%.2f"), "s"},
      {"reversal dead times", number(s.reversal_s, "%.2f"), "s"},
      {"roll rate error RMS", number(s.rate_error_rms_deg_s[0], "%.1f"), "deg/s"},
      {"pitch rate error RMS", number(s.rate_error_rms_deg_s[1], "%.1f"), "deg/s"},
      {"yaw rate error RMS", number(s.rate_error_rms_deg_s[2], "%.1f"), "deg/s"},
      {"roll error in dead times", number(s.reversal_rate_error_rms_deg_s[0], "%.1f"), "deg/s"},
      {"pitch error in dead times", number(s.reversal_rate_error_rms_deg_s[1], "%.1f"), "deg/s"},
      {"yaw error in dead times", number(s.reversal_rate_error_rms_deg_s[2], "%.1f"), "deg/s"},
      {"battery at start", number(s.battery_start_v, "%.3f"), "V"},
      {"battery at end", number(s.battery_end_v, "%.3f"), "V"},
      {"battery voltage drop", number(voltage_drop, "%.3f"), "V"},
      {"yaw steps in rate mode", number(s.yaw_steps > 0 ? std::optional<double>(s.yaw_steps) : std::nullopt, "%.0f"), ""},
      {"yaw settling, worst", number(s.yaw_settling_worst_s, "%.2f"), "s"},
      {"yaw error RMS after steps", number(s.yaw_after_step_rms_deg_s, "%.1f"), "deg/s"},
      {"battery charge used", number(charge_pct, "%.2f"), "%"},
      {"flight time, full charge", number(flight_minutes, "%.1f"), "min"},
      {"crashes", number(std::optional<double>(s.crashes), "%.0f"), ""},
  };
  // Both widths must be known before the first line is printed, so the table is built whole and
  // then measured.
  size_t what_width = 0, value_width = 0;
  for (const Line& l : lines) {
    what_width = std::max(what_width, std::string(l.what).size());
    value_width = std::max(value_width, l.value.size());
  }
  for (const Line& l : lines)
    std::fprintf(out, "  %-*s  %*s%s%s\n", static_cast<int>(what_width), l.what, static_cast<int>(value_width),
                 l.value.c_str(), l.value == "-" ? "" : " ", l.value == "-" ? "" : l.unit);
}

}  // namespace sim
