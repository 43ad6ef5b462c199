#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "temp_folder.h"
#include "report/flight_log.h"
#include "flight/flight_timeline.h"

namespace {

using sim::LogRow;

std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(FlightLog, CsvHasTheHeaderAndOneLinePerRowInColumnOrder) {
  TempFolder folder("csv");
  LogRow row;
  row.t_s = 1.5;
  row.sticks = {0.25, -0.5, 0, 0.75};
  row.switches = {1, 0, 0, 1};
  row.attitude_deg = {10, -20, 30};
  row.estimated_deg = {9.5, -19.5};
  row.rate_rad_s = {0.1, 0.2, 0.3};
  row.gyro = {0.11, 0.21, 0.31};
  row.pidoutput = {0.01, -0.02, 0.03};
  row.motor_duty = {0.4, 0.5, 0.6, 0.7};
  row.motor_direction = {1, 1, -1, 0};
  row.battery_v = 3.95;
  row.led1 = 1;
  row.led2 = 0;
  row.rxmode = 123;
  row.failsafe = 1;
  row.altitude_m = 0.875;
  row.rate_setpoint = {0.5, -0.25, 0.125};
  row.angle_setpoint_deg = {12, -8};
  row.position_m = {1.25, -2.5};
  row.velocity_m_s = {0.1, -0.2, 0.3};
  row.wind_m_s = {1.5, 0, -0.25};
  sim::write_csv(folder.file("log.csv"), {LogRow{}, row});

  std::vector<std::string> lines = lines_of(folder.file("log.csv"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            "t_s,stick_roll,stick_pitch,stick_yaw,stick_throttle,level,high_rate,headless,return_home,roll_deg,"
            "pitch_deg,yaw_deg,attitude0_deg,attitude1_deg,rate_roll,rate_pitch,rate_yaw,gyro0,gyro1,gyro2,"
            "pidoutput0,pidoutput1,pidoutput2,setpoint_roll,setpoint_pitch,setpoint_yaw,angle_setpoint0_deg,"
            "angle_setpoint1_deg,duty0,duty1,duty2,duty3,dir0,dir1,dir2,dir3,battery_v,led1,led2,"
            "rxmode,failsafe,altitude_m,x_m,y_m,vx_m_s,vy_m_s,vz_m_s,sensor_gyro0,sensor_gyro1,sensor_gyro2,"
            "wind_x_m_s,wind_y_m_s,wind_z_m_s");
  EXPECT_EQ(lines[2],
            "1.500,0.25,-0.5,0,0.75,1,0,0,1,10,-20,30,9.5,-19.5,0.1,0.2,0.3,0.11,0.21,0.31,0.01,-0.02,0.03,"
            "0.5,-0.25,0.125,12,-8,0.4,0.5,0.6,0.7,1,1,-1,0,3.95,1,0,123,1,0.875,1.25,-2.5,0.1,-0.2,0.3,0,0,0,1.5,0,-0.25");
  EXPECT_EQ(sim::csv_column("t_s"), 1);
  EXPECT_EQ(sim::csv_column("altitude_m"), 42);
  EXPECT_EQ(sim::csv_column("nothing"), 0);
}

// The log's numbers read as printf's "%.3f" (time) and "%.6g" (the rest)
// write them, at the edges where the two forms and the rounding change.
TEST(FlightLog, NumbersAreWrittenAsPrintfWritesThem) {
  TempFolder folder("csv-numbers");
  const std::vector<double> values = {0.0, -0.0, 1e-5, 0.0001234565, 123456.5, 999999.5, 1234567.0, -3.0e-300,
                                      1.0 / 3.0, 2.5e12, std::numeric_limits<double>::infinity(),
                                      std::numeric_limits<double>::quiet_NaN(), 4095.99999};
  std::vector<LogRow> rows(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    rows[i].t_s = values[i] * 1000 + 0.0005;
    rows[i].battery_v = values[i];
  }
  sim::write_csv(folder.file("log.csv"), rows);

  std::vector<std::string> lines = lines_of(folder.file("log.csv"));
  ASSERT_EQ(lines.size(), values.size() + 1);
  const int battery = sim::csv_column("battery_v") - 1;
  for (size_t i = 0; i < values.size(); ++i) {
    std::vector<std::string> fields;
    std::stringstream line(lines[i + 1]);
    for (std::string field; std::getline(line, field, ',');) fields.push_back(field);
    ASSERT_GT(fields.size(), static_cast<size_t>(battery));
    char want[400];
    std::snprintf(want, sizeof want, "%.3f", rows[i].t_s);
    EXPECT_EQ(fields[0], want) << values[i];
    std::snprintf(want, sizeof want, "%.6g", values[i]);
    EXPECT_EQ(fields[static_cast<size_t>(battery)], want) << values[i];
  }
}

TEST(FlightLog, AWrittenLogHasTheUsersPermissionsNotThoseOfItsTemporaryName) {
  TempFolder folder("csv-mode");
  const mode_t old_mask = ::umask(022);
  sim::write_csv(folder.file("log.csv"), std::vector<LogRow>(2));
  ::umask(old_mask);
  struct stat st {};
  ASSERT_EQ(::stat(folder.file("log.csv").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(FlightLog, UnwritableCsvIsAOneLineError) {
  try {
    sim::write_csv("/nonexistent/dir/log.csv", {});
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "cannot write /nonexistent/dir/log.csv: No such file or directory");
  }
}

TEST(FlightLog, TimelinePrintsInTimeOrder) {
  char* text = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  sim::print_timeline(out, {{3.25, sim::EventKind::airborne}, {1.0, sim::EventKind::bound}, {12.5, sim::EventKind::landed}},
                    {{"pulses", 2.0, {9}}});
  std::fclose(out);
  EXPECT_EQ(std::string(text, size),
            "    1.000 s  bound\n    2.000 s  pulses: 9\n    3.250 s  airborne\n   12.500 s  landed\n");
  free(text);
}

// A flight at 1 kHz described by what changes when.
std::vector<LogRow> scripted_flight() {
  std::vector<LogRow> rows;
  for (int ms = 0; ms <= 12000; ++ms) {
    double t = ms / 1000.0;
    LogRow r;
    r.t_s = t;
    r.rxmode = t >= 2.5 ? 123 : 0;
    r.switches[0] = t >= 6 ? 0 : 1;
    r.switches[1] = t >= 7 ? 1 : 0;
    bool running = t >= 4.0 && t < 10.5;
    for (double& d : r.motor_duty) d = running ? 0.5 : 0.0;
    int dir = t < 4.1 ? 0 : (t >= 8.0 && t < 8.1) ? 0 : t >= 8.1 ? -1 : 1;
    for (int& d : r.motor_direction) d = dir;
    // Up from 4.5 s, a dip to 1 cm for 0.1 s at 6 s (not a landing), down at 10.5 s.
    if (t >= 4.5 && t < 10.5) r.altitude_m = (t >= 6.0 && t < 6.1) ? 0.01 : 1.0;
    r.failsafe = t >= 9.0 && t < 11.0 ? 1 : 0;
    rows.push_back(r);
  }
  return rows;
}

TEST(FlightTimeline, EventsFromTheLog) {
  std::vector<sim::TimelineEvent> events = sim::timeline_from_log(scripted_flight());
  std::vector<std::pair<double, std::string>> got;
  for (const auto& e : events) got.push_back({e.t_s, e.describe()});
  std::vector<std::pair<double, std::string>> expected{
      {2.5, "bound"},
      {4.0, "motors running"},
      {4.1, "motor direction: upright"},
      {4.5, "airborne"},
      {6.0, "rate mode"},
      {7.0, "high rate set"},
      {8.1, "motor direction: reversed for inverted flight"},
      {9.0, "failsafe: link lost, motors off"},
      {10.5, "landed"},
      {11.0, "link back"},
  };
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].first, expected[i].first, 1e-9) << expected[i].second;
    EXPECT_EQ(got[i].second, expected[i].second);
  }
}

}  // namespace
