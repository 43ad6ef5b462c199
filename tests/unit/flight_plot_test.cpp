#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <fstream>
#include <string>
#include <vector>

#include "file_size_limit.h"
#include "temp_folder.h"
#include "world/flight_log.h"
#include "world/flight_plot.h"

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
    r.led1 = ms / 100 % 2;
    r.altitude_m = ms / 300.0;
    rows.push_back(r);
  }
  return rows;
}

TEST(FlightPlot, RendersAPngFromALog) {
  TempFolder folder("plot");
  std::string csv = folder.file("flight's log.csv");  // a quote in the name
  std::string png = folder.file("flight.png");
  sim::write_csv(csv, small_log());
  sim::PlotOptions options;
  options.title = "small";
  options.width_px = 600;
  options.height_px = 800;
  ASSERT_NO_THROW(sim::render_plot(csv, png, options));
  std::ifstream in(png, std::ios::binary);
  char signature[8] = {};
  in.read(signature, 8);
  EXPECT_EQ(std::string(signature, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_TRUE(std::ifstream(png + ".gp").good());
}

TEST(FlightPlot, ThinsLongLogsToTheirPointBudget) {
  sim::PlotOptions options;
  options.max_points = 1000;
  EXPECT_EQ(sim::plot_script("a.csv", "a.png", 999, options).find(" every "), std::string::npos);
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
      ADD_FAILURE() << "no error for " << c.starts_with;
    } catch (const std::runtime_error& e) {
      std::string what = e.what();
      EXPECT_EQ(what.rfind(c.starts_with, 0), 0u) << what;
      EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
  }
}

// A stand-in for gnuplot: a shell script, run with gnuplot's arguments
// (-c SCRIPT CSV PNG TITLE), that does what `body` says.
std::string fake_gnuplot(const TempFolder& folder, const std::string& body) {
  std::string path = folder.file("fake-gnuplot");
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

std::vector<std::string> files_in(const TempFolder& folder, const std::string& sub = "") {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder.file(sub))) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FlightPlot, GnuplotsOwnFailureIsReported) {
  TempFolder folder("plot-gnuplot-fails");
  std::string csv = folder.file("log.csv");
  sim::write_csv(csv, small_log());
  sim::PlotOptions options;
  options.gnuplot = fake_gnuplot(folder, "echo '\"x.gp\" line 3: undefined variable: q' >&2\nexit 1");
  std::string png = folder.file("out.png");
  try {
    sim::render_plot(csv, png, options);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "gnuplot failed on " + png + ".gp: \"x.gp\" line 3: undefined variable: q");
  }
  EXPECT_FALSE(std::filesystem::exists(png));
}

// Titles and names that try to become gnuplot commands: a line break and a
// command after it, gnuplot's shell escape, backquote substitution, a macro.
// Everything reaches gnuplot as data: no command runs, and the PNG is drawn.
TEST(FlightPlot, HostileTextsAndNamesStayData) {
  TempFolder folder("plot-hostile");
  // The command would leave this file in gnuplot's working folder (the
  // test's) or, run again by hand, in the plot's folder.
  const std::string sentinel = "nanoquad-hostile-text-ran";
  const std::string ran = folder.file(sentinel);
  const std::string command = "system('touch " + sentinel + "')";
  const std::string titles[] = {
      "x\n" + command + "\n",
      "x'\n" + command + " #",
      "x\r\n!touch " + sentinel,
      "`touch " + sentinel + "`",
      "@" + command,
      "a\"; " + command + "; \"",
  };
  int n = 0;
  for (const std::string& title : titles) {
    SCOPED_TRACE(title);
    std::string stem = "p" + std::to_string(n++) + "'\n" + command;
    std::string csv = folder.file(stem + ".csv"), png = folder.file(stem + ".png");
    sim::write_csv(csv, small_log());
    sim::PlotOptions options;
    options.title = title;
    options.width_px = 400;
    options.height_px = 900;
    options.marks = {{0.1, "level'\n" + command}};
    ASSERT_NO_THROW(sim::render_plot(csv, png, options));
    EXPECT_TRUE(sim::is_complete_png(png));
    EXPECT_FALSE(std::filesystem::exists(ran) || std::filesystem::exists(sentinel));
  }
}

// Run from its own folder, the kept script renders the PNG again.
TEST(FlightPlot, TheKeptScriptRendersAgainFromItsFolder) {
  TempFolder folder("plot-again");
  std::filesystem::create_directories(folder.file("logs"));
  std::filesystem::create_directories(folder.file("plots"));
  std::string csv = folder.file("logs/flight.csv"), png = folder.file("plots/flight.png");
  sim::write_csv(csv, small_log());
  sim::PlotOptions options;
  options.title = "again";
  options.width_px = 400;
  options.height_px = 900;
  ASSERT_NO_THROW(sim::render_plot(csv, png, options));
  std::filesystem::remove(png);
  EXPECT_EQ(std::system(("cd '" + folder.file("plots") + "' && gnuplot flight.png.gp").c_str()), 0);
  EXPECT_TRUE(sim::is_complete_png(png));
  EXPECT_EQ(files_in(folder, "plots"), (std::vector<std::string>{"flight.png", "flight.png.gp"}));
}

TEST(FlightPlot, APngIsCompleteOnlyWithItsEndChunk) {
  TempFolder folder("plot-complete");
  std::string csv = folder.file("log.csv"), png = folder.file("whole.png");
  sim::write_csv(csv, small_log());
  sim::PlotOptions options;
  options.width_px = 300;
  options.height_px = 600;
  sim::render_plot(csv, png, options);
  std::ifstream in(png, std::ios::binary);
  std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  struct Case {
    std::string bytes;
    bool complete;
  } cases[] = {{whole, true}, {whole.substr(0, whole.size() - 1), false}, {whole.substr(0, whole.size() / 2), false},
               {whole.substr(0, 8), false}, {"", false}, {"not a png at all, but long enough", false}};
  for (const Case& c : cases) {
    std::string path = folder.file("case.png");
    std::ofstream(path, std::ios::binary) << c.bytes;
    EXPECT_EQ(sim::is_complete_png(path), c.complete) << c.bytes.size() << " bytes";
  }
}

// A gnuplot that stops half-way through the PNG and still exits 0 (as
// gnuplot does on a full disk): the plot fails and no PNG is left behind.
TEST(FlightPlot, AnIncompletePngIsAnErrorAndLeavesNoFile) {
  TempFolder folder("plot-incomplete");
  std::string csv = folder.file("log.csv");
  sim::write_csv(csv, small_log());
  sim::PlotOptions options;
  options.gnuplot = fake_gnuplot(folder, "printf '\\211PNG\\r\\n\\032\\n half' > \"$4\"");
  std::string png = folder.file("out.png");
  try {
    sim::render_plot(csv, png, options);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "cannot write " + png + ": gnuplot's PNG is incomplete (is the disk full?)");
  }
  EXPECT_EQ(files_in(folder), (std::vector<std::string>{"fake-gnuplot", "log.csv", "out.png.gp"}));
}

// The real thing: the log and the plot written with too little room. Each
// fails with a one-line error and leaves no file behind that looks finished.
TEST(FlightPlot, OutputsOntoAFullDiskFailAndLeaveNoPartialFile) {
  TempFolder folder("plot-full");
  std::string csv = folder.file("log.csv"), png = folder.file("plot.png");
  sim::write_csv(csv, small_log());
  std::vector<sim::LogRow> long_log;
  for (int i = 0; i < 20; ++i)
    for (const sim::LogRow& r : small_log()) long_log.push_back(r);
  struct Case {
    const char* what;
    std::function<void()> write;
    std::string message;
  } cases[] = {
      {"log", [&] { sim::write_csv(folder.file("big.csv"), long_log); },
       "cannot write " + folder.file("big.csv") + ": File too large"},
      {"plot", [&] { sim::render_plot(csv, png, {}); },
       "cannot write " + png + ": gnuplot's PNG is incomplete (is the disk full?)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string message_file = folder.file("message");
    int status = run_with_file_size_limit(48 * 1024, [&] {
      try {
        c.write();
        return 0;
      } catch (const std::runtime_error& e) {
        std::FILE* f = std::fopen(message_file.c_str(), "w");  // the message is far below the limit
        std::fputs(e.what(), f);
        std::fclose(f);
        return 1;
      }
    });
    EXPECT_EQ(status, 1);
    std::ifstream in(message_file);
    std::string message;
    std::getline(in, message);
    EXPECT_EQ(message, c.message);
    std::filesystem::remove(message_file);
    for (const std::string& name : files_in(folder))
      EXPECT_TRUE(name == "log.csv" || name == "plot.png.gp") << name << " left behind";
  }
}

TEST(FlightPlot, MarksModeAndDirectionChangesAndPowerCycles) {
  std::vector<sim::LogRow> rows;
  auto add = [&rows](double t, int level, int direction) {
    sim::LogRow r;
    r.t_s = t;
    r.switches[0] = level;
    r.motor_direction = {direction, direction, direction, direction};
    rows.push_back(r);
  };
  add(0.000, 0, 0);
  add(0.001, 0, 1);   // the motors start upright: no mark
  add(0.002, 1, 1);   // level mode
  add(0.003, 1, 0);   // through the dead time (off)
  add(0.004, 1, -1);  // inverted
  add(0.005, 0, -1);  // rate mode
  add(1.500, 0, 0);   // the board was off from 0.005 to 1.5 s
  add(1.501, 0, 1);   // after the power-on the direction starts afresh: no mark
  std::vector<sim::PlotMark> marks = sim::plot_marks(rows);
  std::vector<std::pair<double, std::string>> got;
  for (const sim::PlotMark& m : marks) got.emplace_back(m.t_s, m.label);
  EXPECT_EQ(got, (std::vector<std::pair<double, std::string>>{
                     {0.002, "level"}, {0.004, "inverted"}, {0.005, "rate"}, {0.005, "power off"}, {1.5, "power on"}}));
}

}  // namespace
