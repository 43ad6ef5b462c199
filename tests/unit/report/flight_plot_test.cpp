/*
 * Checks that a flight log in CSV form becomes a PNG plot by way of gnuplot, and that failures on
 * the way arrive as one-line std::runtime_error messages. The cases that render write a short
 * synthetic log into a folder of their own and pass its path to render_plot, which leaves its
 * script beside the PNG as the PNG's name plus .gp. The thinning case only inspects the text
 * plot_script returns, so it needs neither files nor gnuplot.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "temp_folder.h"
#include "report/flight_log.h"
#include "report/flight_plot.h"

namespace {

std::vector<sim::LogRow> small_log() {
  std::vector<sim::LogRow> rows;
  for (int ms = 0; ms < 300; ++ms) {
    sim::LogRow r;
    r.t_s = ms / 1000.0;
    r.sticks[0] = std::sin(ms / 50.0);
    r.attitude_deg[0] = 10 * std::sin(ms / 40.0);
    r.estimated_deg[0] = 9 * std::sin(ms / 40.0);
    r.rate_rad_s[0] = std::cos(ms / 40.0);
    r.gyro[0] = 0.9 * std::cos(ms / 40.0);
    r.motor_duty = {0.4, 0.5, 0.45, 0.55};
    r.motor_direction = {1, 1, 1, 1};
    r.battery_v = 4.1;
    // Integer division comes first: 0 for rows 0-99, 1 for 100-199, 0 again for 200-299, so the
    // trace has both a rising and a falling edge.
    r.led1 = ms / 100 % 2;
    r.altitude_m = ms / 300.0;
    rows.push_back(r);
  }
  return rows;
}

TEST(FlightPlot, RendersAPngFromALog) {
  TempFolder folder("plot");
  // Gnuplot also delimits strings with single quotes, so a path put into a script unescaped could
  // end its string early.
  std::string csv = folder.file("flight's log.csv");  // a quote in the name
  std::string png = folder.file("flight.png");
  sim::write_csv(csv, small_log());
  sim::PlotOptions options;
  options.title = "small";
  options.width_px = 600;
  options.height_px = 800;
  ASSERT_NO_THROW(sim::render_plot(csv, png, options));
  std::ifstream in(png, std::ios::binary);
  // Zero-filled, so a missing or short file fails the comparison instead of leaving indeterminate
  // bytes in it.
  char signature[8] = {};
  in.read(signature, 8);
  EXPECT_EQ(std::string(signature, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_TRUE(std::ifstream(png + ".gp").good());
}

TEST(FlightPlot, ThinsLongLogsToTheirPointBudget) {
  sim::PlotOptions options;
  options.max_points = 1000;
  EXPECT_EQ(sim::plot_script("a.csv", "a.png", 999, options).find(" every "), std::string::npos);
  // 40000 rows over a budget of 1000 points gives every 40th row; 999 rows fit, so no thinning
  // clause appears.
  EXPECT_NE(sim::plot_script("a.csv", "a.png", 40000, options).find(" every 40 "), std::string::npos);
}

TEST(FlightPlot, FailuresAreOneLineErrors) {
  TempFolder folder("plot-errors");
  std::string csv = folder.file("log.csv");
  sim::write_csv(csv, small_log());
  struct Case {
    std::string csv, png, gnuplot, starts_with;
  } cases[] = {
      {csv, folder.file("a.png"), "/nonexistent/gnuplot", "cannot plot: /nonexistent/gnuplot not found"},
      {folder.file("missing.csv"), folder.file("b.png"), "gnuplot", "cannot read " + folder.file("missing.csv")},
      {csv, folder.file("no/such/dir/c.png"), "gnuplot", "cannot write " + folder.file("no/such/dir/c.png.gp")},
  };
  for (const Case& c : cases) {
    sim::PlotOptions options;
    options.gnuplot = c.gnuplot;
    try {
      sim::render_plot(c.csv, c.png, options);
      // Unlike FAIL, this does not return from the test, so the remaining cases still run.
      ADD_FAILURE() << "no error for " << c.starts_with;
    } catch (const std::runtime_error& e) {
      std::string what = e.what();
      // Searching backwards from position 0 can match only there, which makes this a starts-with
      // test.
      EXPECT_EQ(what.rfind(c.starts_with, 0), 0u) << what;
      EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
  }
}

TEST(FlightPlot, GnuplotsOwnFailureIsReported) {
  TempFolder folder("plot-gnuplot-fails");
  std::string csv = folder.file("log.csv");
  sim::write_csv(csv, small_log());
  // gnuplot itself cannot open the output file: a folder stands where the PNG should go.
  std::string png = folder.file("out.png");
  // The script's own path, out.png.gp, stays writable, so the run gets as far as gnuplot.
  std::filesystem::create_directories(png);
  try {
    sim::render_plot(csv, png);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    std::string what = e.what();
    EXPECT_EQ(what.rfind("gnuplot failed on " + png + ".gp: ", 0), 0u) << what;
    EXPECT_EQ(what.find('\n'), std::string::npos) << what;
  }
}

}  // namespace
