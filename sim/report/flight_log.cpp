/*
 * Writes a flight's rows as CSV and prints its timeline. One table of columns, each with a name, a
 * getter, an index and a number of places, drives the header, the name lookup and every data line,
 * so these cannot fall out of step. The timeline printer is separate: it turns events and probes
 * into text lines and merges them by time.
 */
#include "report/flight_log.h"

#include "report/output_file.h"
#include "report/row_fields.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace sim {

namespace {

// The CSV's integers, and its other numbers with every place they have.
constexpr int kInteger = 0, kEvery = RowField::kAllPlaces;

// Built once, on the first call, and shared from then on. The order of the add_fields calls is the
// column order in the file, so inserting a group shifts the number csv_column gives for each later
// one. The time must stay first, because write_csv picks its format by position.
const std::vector<RowField>& columns() {
  static const std::vector<RowField> table = [] {
    std::vector<RowField> c;
    add_fields(c, {"t_s"}, [](const LogRow& r, size_t) { return r.t_s; }, kEvery);
    add_fields(c, {"stick_roll", "stick_pitch", "stick_yaw", "stick_throttle"},
               [](const LogRow& r, size_t i) { return r.sticks[i]; }, kEvery);
    // Getters return double for every column, so flags and directions are widened here and turned
    // back into integers by write_csv.
    add_fields(c, {"level", "high_rate", "headless", "return_home"},
               [](const LogRow& r, size_t i) { return double(r.switches[i]); }, kInteger);
    add_fields(c, {"roll_deg", "pitch_deg", "yaw_deg"}, [](const LogRow& r, size_t i) { return r.attitude_deg[i]; }, kEvery);
    add_fields(c, {"attitude0_deg", "attitude1_deg"}, [](const LogRow& r, size_t i) { return r.estimated_deg[i]; }, kEvery);
    add_fields(c, {"rate_roll", "rate_pitch", "rate_yaw"}, [](const LogRow& r, size_t i) { return r.rate_rad_s[i]; }, kEvery);
    add_fields(c, {"gyro0", "gyro1", "gyro2"}, [](const LogRow& r, size_t i) { return r.gyro[i]; }, kEvery);
    add_fields(c, {"pidoutput0", "pidoutput1", "pidoutput2"}, [](const LogRow& r, size_t i) { return r.pidoutput[i]; }, kEvery);
    add_fields(c, {"setpoint_roll", "setpoint_pitch", "setpoint_yaw"},
               [](const LogRow& r, size_t i) { return r.rate_setpoint[i]; }, kEvery);
    add_fields(c, {"angle_setpoint0_deg", "angle_setpoint1_deg"},
               [](const LogRow& r, size_t i) { return r.angle_setpoint_deg[i]; }, kEvery);
    add_fields(c, {"duty0", "duty1", "duty2", "duty3"}, [](const LogRow& r, size_t i) { return r.motor_duty[i]; }, kEvery);
    add_fields(c, {"dir0", "dir1", "dir2", "dir3"}, [](const LogRow& r, size_t i) { return double(r.motor_direction[i]); },
               kInteger);
    add_fields(c, {"battery_v"}, [](const LogRow& r, size_t) { return r.battery_v; }, kEvery);
    add_fields(c, {"led1"}, [](const LogRow& r, size_t) { return double(r.led1); }, kInteger);
    add_fields(c, {"led2"}, [](const LogRow& r, size_t) { return double(r.led2); }, kInteger);
    add_fields(c, {"rxmode"}, [](const LogRow& r, size_t) { return double(r.rxmode); }, kInteger);
    add_fields(c, {"failsafe"}, [](const LogRow& r, size_t) { return double(r.failsafe); }, kInteger);
    add_fields(c, {"altitude_m"}, [](const LogRow& r, size_t) { return r.altitude_m; }, kEvery);
    add_fields(c, {"x_m", "y_m"}, [](const LogRow& r, size_t i) { return r.position_m[i]; }, kEvery);
    add_fields(c, {"vx_m_s", "vy_m_s", "vz_m_s"}, [](const LogRow& r, size_t i) { return r.velocity_m_s[i]; }, kEvery);
    add_fields(c, {"sensor_gyro0", "sensor_gyro1", "sensor_gyro2"}, [](const LogRow& r, size_t i) { return r.sensor_gyro[i]; },
               kEvery);
    add_fields(c, {"wind_x_m_s", "wind_y_m_s", "wind_z_m_s"}, [](const LogRow& r, size_t i) { return r.wind_m_s[i]; }, kEvery);
    return c;
  }();
  return table;
}

}  // namespace

const std::vector<std::string>& csv_columns() {
  static const std::vector<std::string> names = field_names(columns());
  return names;
}

// The result counts from 1, so subtract one before indexing csv_columns(): t_s gives 1 and
// stick_roll gives 2. Zero is free to mean that no column has the name.
int csv_column(std::string_view name) {
  const auto& names = csv_columns();
  auto it = std::find(names.begin(), names.end(), name);
  return it == names.end() ? 0 : static_cast<int>(it - names.begin()) + 1;
}

void write_csv(const std::string& path, const std::vector<LogRow>& rows) {
  OutputFile out(path);
  std::FILE* f = out.stream();
  const auto& cols = columns();
  for (size_t i = 0; i < cols.size(); ++i) std::fprintf(f, "%s%s", i ? "," : "", cols[i].name.c_str());
  std::fputc('\n', f);
  // Each row is formatted into one buffer with std::to_chars, which writes
  // what printf's "%.3f", "%d" and "%.6g" write (the standard defines it so)
  // at a fraction of printf's cost (a flight logs every column every
  // millisecond). The buffer holds the longest "%.3f" of a double.
  std::string line;
  // The largest double has 309 digits before the point; with a sign, the point and three places
  // that makes 314 characters. The conversions below therefore always fit, and their error code is
  // not read.
  char number[400];
  for (const LogRow& row : rows) {
    // Clearing the string keeps its storage, so later rows seldom need to allocate.
    line.clear();
    for (size_t i = 0; i < cols.size(); ++i) {
      double v = cols[i].value(row, cols[i].index);
      if (i != 0) line += ',';
      std::to_chars_result r{};
      // Time gets fixed places because six significant digits would merge neighbouring rows late
      // in a flight: 1234.567 and 1234.568 would both print as 1234.57.
      if (i == 0) r = std::to_chars(number, number + sizeof number, v, std::chars_format::fixed, 3);
      else if (cols[i].places == kInteger) r = std::to_chars(number, number + sizeof number, static_cast<int>(v));
      else r = std::to_chars(number, number + sizeof number, v, std::chars_format::general, 6);
      // std::to_chars writes no terminating zero, so r.ptr is what marks the end of the number.
      line.append(number, r.ptr);
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), f);
    // Checked after each row, so a failed write is noticed during the loop and not after the whole
    // flight has been formatted.
    out.check();
  }
  // Reached just when every row went through; an exception on the way leaves the function without
  // committing.
  out.commit();
}

void print_timeline(std::FILE* out, const std::vector<TimelineEvent>& events, const std::vector<Probe>& probes) {
  struct Line {
    double t_s;
    std::string text;
  };
  std::vector<Line> lines;
  lines.reserve(events.size() + probes.size());
  for (const TimelineEvent& e : events) lines.push_back({e.t_s, e.describe()});
  for (const Probe& p : probes) lines.push_back({p.t_s, p.describe()});
  // Stability settles ties: events were added before probes, so at an equal time an event prints
  // above a probe, and entries of one kind keep the order they were given in.
  std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.t_s < b.t_s; });
  for (const Line& l : lines) std::fprintf(out, "%9.3f s  %s\n", l.t_s, l.text.c_str());
}

}  // namespace sim
