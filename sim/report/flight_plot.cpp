#include "report/flight_plot.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "report/flight_log.h"

namespace sim {

namespace {

// A string in gnuplot's single quotes, where a quote is written twice.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "''";
    else out += c;
  }
  return out + "'";
}

std::string col(const char* name) { return std::to_string(csv_column(name)); }

struct Curve {
  std::string expression;  // gnuplot `using` expression for y
  std::string title;
  std::string style = "lines";
  std::string axes = "x1y1";
};

std::string plot_line(const std::string& data, const std::string& every, const std::vector<Curve>& curves) {
  std::string line = "plot ";
  for (size_t i = 0; i < curves.size(); ++i) {
    const Curve& c = curves[i];
    if (i) line += ", \\\n     ";
    line += (i ? std::string("''") : data) + every + " using 1:" + c.expression + " axes " + c.axes + " with " +
            c.style + " title " + quoted(c.title);
  }
  return line + "\n";
}

long count_rows(const std::string& csv_path) {
  std::ifstream in(csv_path);
  if (!in) throw std::runtime_error("cannot read " + csv_path + ": " + std::strerror(errno));
  long lines = 0;
  std::string line;
  while (std::getline(in, line)) ++lines;
  return lines > 0 ? lines - 1 : 0;
}

// The first line of what gnuplot wrote to its error output, without gnuplot's
// own echo of the failing script line.
std::string first_message(const std::string& text) {
  std::istringstream in(text);
  std::string line, first;
  while (std::getline(in, line)) {
    size_t start = line.find_first_not_of(" \t^");
    if (start == std::string::npos) continue;
    std::string trimmed = line.substr(start);
    if (first.empty()) first = trimmed;
    if (trimmed.find(':') != std::string::npos && trimmed.find("line") != std::string::npos) return trimmed;
  }
  return first.empty() ? "no message" : first;
}

}  // namespace

std::string plot_script(const std::string& csv_path, const std::string& png_path, long rows,
                        const PlotOptions& options) {
  long step = options.max_points > 0 && rows > options.max_points ? (rows + options.max_points - 1) / options.max_points : 1;
  std::string every = step > 1 ? " every " + std::to_string(step) : "";
  std::string data = quoted(csv_path);
  const std::string deg = "*57.29578";
  // A true value and the firmware's view of it share a colour: solid and dashed.
  const std::string kTrue = "lines lw 1.5 lc ", kEstimate = "lines dt 2 lc ";

  std::ostringstream s;
  s << "# Stacked plots of a flight log; run with: gnuplot " << std::filesystem::path(png_path).filename().string()
    << ".gp\n";
  s << "set terminal pngcairo size " << options.width_px << "," << options.height_px << " font ',9'\n";
  s << "set output " << quoted(png_path) << "\n";
  s << "set datafile separator comma\n";
  s << "set datafile columnheaders\n";
  s << "set grid\n";
  s << "set key outside right top vertical Left reverse\n";
  s << "set lmargin 10\nset rmargin 26\n";
  s << "set format x ''\n";
  s << "set multiplot layout 6,1 title " << quoted(options.title) << "\n";

  s << "set ylabel 'sticks'\nset yrange [-1.05:1.05]\n";
  s << plot_line(data, every,
                 {{"($" + col("stick_roll") + ")", "roll"},
                  {"($" + col("stick_pitch") + ")", "pitch"},
                  {"($" + col("stick_yaw") + ")", "yaw"},
                  {"($" + col("stick_throttle") + ")", "throttle"}});

  s << "set ylabel 'attitude (deg)'\nset yrange [*:*]\n";
  s << plot_line(data, every,
                 {{"($" + col("roll_deg") + ")", "roll true", kTrue + "1"},
                  {"($" + col("attitude0_deg") + ")", "roll estimated", kEstimate + "1"},
                  {"($" + col("pitch_deg") + ")", "pitch true", kTrue + "2"},
                  {"($" + col("attitude1_deg") + ")", "pitch estimated", kEstimate + "2"}});

  s << "set ylabel 'rates (deg/s)'\n";
  s << plot_line(data, every,
                 {{"($" + col("rate_roll") + deg + ")", "roll true", kTrue + "1"},
                  {"($" + col("gyro0") + deg + ")", "roll gyro", kEstimate + "1"},
                  {"($" + col("rate_pitch") + deg + ")", "pitch true", kTrue + "2"},
                  {"($" + col("gyro1") + deg + ")", "pitch gyro", kEstimate + "2"},
                  {"($" + col("rate_yaw") + deg + ")", "yaw true", kTrue + "3"},
                  {"($" + col("gyro2") + deg + ")", "yaw gyro", kEstimate + "3"}});

  s << "set ylabel 'motors'\nset yrange [-1.1:1.1]\n";
  s << plot_line(data, every,
                 {{"($" + col("duty0") + ")", "duty 0 left front"},
                  {"($" + col("duty1") + ")", "duty 1 left back"},
                  {"($" + col("duty2") + ")", "duty 2 right front"},
                  {"($" + col("duty3") + ")", "duty 3 right back"},
                  {"($" + col("dir0") + ")", "direction", "steps lw 2 dt 2"}});

  s << "set ylabel 'battery (V)'\nset yrange [*:*]\nset y2range [-0.1:3.7]\nset y2tics ('LED 1' 0.5, 'LED 2' 1.7, "
       "'failsafe' 2.9)\n";
  s << plot_line(data, every,
                 {{"($" + col("battery_v") + ")", "battery"},
                  {"($" + col("led1") + ")", "LED 1 lit", "steps", "x1y2"},
                  {"($" + col("led2") + "+1.2)", "LED 2 lit", "steps", "x1y2"},
                  {"($" + col("failsafe") + "+2.4)", "failsafe", "steps", "x1y2"}});
  s << "unset y2tics\nset y2range [*:*]\n";

  s << "set ylabel 'altitude (m)'\nset format x '%g'\nset xlabel 'time (s)'\n";
  s << plot_line(data, every, {{"($" + col("altitude_m") + ")", "altitude"}});
  s << "unset multiplot\n";
  return s.str();
}

void render_plot(const std::string& csv_path, const std::string& png_path, const PlotOptions& options) {
  long rows = count_rows(csv_path);
  std::string script_path = png_path + ".gp";
  {
    std::ofstream script(script_path);
    script << plot_script(csv_path, png_path, rows, options);
    if (!script) throw std::runtime_error("cannot write " + script_path + ": " + std::strerror(errno));
  }

  int err[2];
  if (pipe(err) != 0) throw std::runtime_error(std::string("cannot run gnuplot: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  posix_spawn_file_actions_addclose(&actions, err[1]);
  std::vector<char*> argv{const_cast<char*>(options.gnuplot.c_str()), const_cast<char*>(script_path.c_str()), nullptr};
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, options.gnuplot.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(err[1]);
  if (spawned != 0) {
    close(err[0]);
    if (spawned == ENOENT)
      throw std::runtime_error("cannot plot: " + options.gnuplot + " not found (install gnuplot-nox, scripts/setup does)");
    throw std::runtime_error("cannot run " + options.gnuplot + ": " + std::strerror(spawned));
  }
  std::string messages;
  char buf[4096];
  for (;;) {
    ssize_t n = read(err[0], buf, sizeof buf);
    if (n > 0) messages.append(buf, static_cast<size_t>(n));
    else if (n == 0 || errno != EINTR) break;
  }
  close(err[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("gnuplot failed on " + script_path + ": " + first_message(messages));
  if (!std::filesystem::exists(png_path)) throw std::runtime_error("gnuplot wrote no " + png_path);
}

}  // namespace sim
