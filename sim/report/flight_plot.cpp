/*
 * Turns a CSV flight log into a PNG by writing a gnuplot script and running gnuplot on it.
 * render_plot counts the log's rows, has plot_script build the text, commits that script, then
 * starts gnuplot with the real paths as arguments and accepts the image only after checking the
 * exit status and both ends of the file. plot_script joins one plot_line per panel; ranges, tics
 * and arrows carry over from panel to panel, so the order of its lines matters. The marks from
 * plot_marks come in through the options.
 */
#include "report/flight_plot.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "flight/log_row.h"
#include "report/flight_log.h"
#include "report/output_file.h"

namespace sim {

namespace {

// Text for a script line: a line break would end the line (and start a
// command), so every control character becomes '?'.
std::string printable(const std::string& text) {
  std::string out = text;
  // The cast keeps bytes from 0x80 up, as in UTF-8 text, from turning negative where char is
  // signed and being replaced.
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return out;
}

// A string in gnuplot's single quotes, where nothing is substituted and a
// quote is written twice.
std::string gnuplot_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : printable(text)) {
    if (c == '\'') out += "''";
    else out += c;
  }
  return out + "'";
}

std::string col(const char* name) { return "$" + std::to_string(csv_column(name)); }

// Filled as an aggregate, so the order of the fields matters; a curve that gives only expression,
// title and style is not unwrapped.
struct Curve {
  std::string expression;  // gnuplot expression of the value, e.g. "$5*57.3"
  std::string title;
  std::string style = "lines";
  bool unwrapped = false;  // an angle in degrees, drawn without jumps of 360
};

// One panel's plot command. Each curve starts its state afresh: `tp`, the
// time of the row before (a gap means the board was off: the point is
// dropped, which breaks the line), and `ua`, `uo`, the unwrapping of angles.
std::string plot_line(const std::string& every, const std::vector<Curve>& curves) {
  std::string line = "plot ";
  for (size_t i = 0; i < curves.size(); ++i) {
    const Curve& c = curves[i];
    if (i) line += ", \\\n     ";
    // The parentheses keep a compound expression whole inside the conditional that plot_line puts
    // around it.
    std::string value = c.unwrapped ? "unwrap(" + c.expression + ")" : "(" + c.expression + ")";
    // With tp at NaN the first comparison in gap() is false, so a curve's first row is drawn. From
    // the second curve on, '' makes gnuplot reuse the file named before.
    line += "tp = NaN, ua = 0, uo = 0, " + std::string(i ? "''" : "csv") + every + " using 1:(gap($1) ? NaN : " + value +
            ") with " + c.style + " title " + gnuplot_quoted(c.title);
  }
  return line + "\n";
}

std::string gnuplot_number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

}  // namespace

std::vector<PlotMark> plot_marks(const std::vector<LogRow>& rows) {
  std::vector<PlotMark> marks;
  int direction = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const LogRow& row = rows[i];
    if (i > 0) {
      const LogRow& before = rows[i - 1];
      if (row.t_s - before.t_s > 0.0015) {
        marks.push_back({before.t_s, "power off"});
        marks.push_back({row.t_s, "power on"});
        // Forgets the direction from before the gap, so the first one seen after power-on is not
        // marked as a flip.
        direction = 0;
      }
      if (row.switches[0] != before.switches[0]) marks.push_back({row.t_s, row.switches[0] ? "level" : "rate"});
    }
    // Zero leaves the remembered direction alone: 1, 0, 0, -1 gives a single "inverted" mark, at
    // the row with -1.
    int d = common_direction(row);
    if (d != 0 && direction != 0 && d != direction) marks.push_back({row.t_s, d == 1 ? "upright" : "inverted"});
    if (d != 0) direction = d;
  }
  return marks;
}

namespace {

long count_rows(const std::string& csv_path) {
  std::ifstream in(csv_path);
  if (!in) throw std::runtime_error("cannot read " + csv_path + ": " + std::strerror(errno));
  long lines = 0;
  std::string line;
  while (std::getline(in, line)) ++lines;
  // The header line is not a row; an empty file counts as 0 rows, not -1.
  return lines > 0 ? lines - 1 : 0;
}

// The first line of what gnuplot wrote to its error output, without gnuplot's
// own echo of the failing script line.
std::string first_message(const std::string& text) {
  std::istringstream in(text);
  std::string line, first;
  while (std::getline(in, line)) {
    // Skipping carets as well as blanks passes over the line that only points at the error's
    // position.
    size_t start = line.find_first_not_of(" \t^");
    if (start == std::string::npos) continue;
    std::string trimmed = line.substr(start);
    if (first.empty()) first = trimmed;
    // A line holding both "line" and a colon is taken as the real message and wins over the first
    // non-blank one, which is the fallback.
    if (trimmed.find(':') != std::string::npos && trimmed.find("line") != std::string::npos) return trimmed;
  }
  return first.empty() ? "no message" : first;
}

}  // namespace

std::string plot_script(const std::string& csv_default, const std::string& png_default, long rows,
                        const PlotOptions& options, const std::string& title_default) {
  // Rounds up so that no curve exceeds max_points: 20000 rows at 8000 points give (20000 + 7999) /
  // 8000 = 3, hence about 6667 points. A max_points of 0 or less turns thinning off and is never
  // divided by.
  long step = options.max_points > 0 && rows > options.max_points ? (rows + options.max_points - 1) / options.max_points : 1;
  std::string every = step > 1 ? " every " + std::to_string(step) : "";
  // Radians to degrees, appended to a column as text.
  const std::string deg = "*57.29578";
  // A true value, the firmware's view of it and its setpoint share a colour:
  // solid, dashed and dotted.
  const std::string kTrue = "lines lw 1.5 lc ", kEstimate = "lines dt 2 lc ", kSetpoint = "lines dt 3 lw 1.5 lc ";
  // This name goes into a comment of the script, where a line break would let the rest run as a
  // command.
  const std::string png_name = printable(std::filesystem::path(png_default).filename().string());

  std::ostringstream s;
  s << "# Stacked plots of a flight log, written by the fly tool. To render it again, from\n"
    << "# the folder this script is in:  gnuplot " << png_name << ".gp\n"
    << "# or from anywhere, naming the files:  gnuplot -c SCRIPT LOG.csv PLOT.png 'TITLE'\n";
  s << "csv = ARGC >= 1 ? ARG1 : " << gnuplot_quoted(csv_default) << "\n";
  s << "png = ARGC >= 2 ? ARG2 : " << gnuplot_quoted(png_default) << "\n";
  s << "plot_title = ARGC >= 3 ? ARG3 : " << gnuplot_quoted(title_default) << "\n";
  // Without noenhanced, gnuplot would read underscores and carets in titles and labels as markup.
  s << "set terminal pngcairo noenhanced size " << options.width_px << "," << options.height_px << " font ',9'\n";
  s << "set output png\n";
  s << "set datafile separator comma\n";
  s << "set datafile columnheaders\n";
  s << "# A gap between rows longer than this: the board was off.\n";
  // Thinned rows lie further apart, so the limit grows with the step: at step 3, rows 1 ms apart
  // are plotted 3 ms apart, under a limit of 4.5 ms.
  s << "gapmax = " << gnuplot_number(0.0015 * static_cast<double>(step)) << "\n";
  // g takes the comparison before tp moves on to this row; the last item, g, is the function's
  // value.
  s << "gap(t) = (g = (t - tp > gapmax), tp = t, g)\n";
  // From 179 to -179 d is -358, so uo grows by 360 and the result is 181, which continues the line
  // instead of dropping across the panel.
  s << "unwrap(a) = (d = a - ua, ua = a, uo = uo + (d > 180 ? -360 : (d < -180 ? 360 : 0)), a + uo)\n";
  s << "set grid\n";
  s << "set key outside right top vertical Left reverse\n";
  // Fixed margins keep the time axes of all panels aligned, however wide their tic labels and keys
  // are.
  s << "set lmargin 10\nset rmargin 28\n";
  // Hides the time labels until the bottom panel sets the format again.
  s << "set format x ''\n";
  int n = 0;
  // An arrow and its label share a number, counted from 1. The graph coordinates 0 and 1 stretch
  // the line over the full height of a panel, whatever its y range.
  for (const PlotMark& m : options.marks) {
    s << "set arrow " << ++n << " from " << gnuplot_number(m.t_s) << ", graph 0 to " << gnuplot_number(m.t_s)
      << ", graph 1 nohead lc rgb '#909090' dt 3\n";
    s << "set label " << n << " " << gnuplot_quoted(m.label) << " at " << gnuplot_number(m.t_s)
      << ", graph 1 rotate by 90 right offset -0.4,-0.3 font ',7' tc rgb '#606060'\n";
  }
  // The 9 must match the number of plot_line calls below, one per panel.
  s << "set multiplot layout 9,1 title plot_title\n";

  s << "set ylabel 'sticks'\nset yrange [-1.05:1.05]\n";
  s << plot_line(every, {{col("stick_roll"), "roll", "lines lc 1"},
                         {col("stick_pitch"), "pitch", "lines lc 2"},
                         {col("stick_yaw"), "yaw", "lines lc 3"},
                         {col("stick_throttle"), "throttle", "lines lc 4"}});
  // The marks' texts belong to the top panel only; their arrows stay for the rest.
  s << "unset label\n";

  // Outside level mode the angle setpoints become NaN, so nothing is drawn for them there.
  std::string level = col("level");
  s << "set ylabel 'attitude (deg)'\nset yrange [*:*]\n";
  s << plot_line(every, {{col("roll_deg"), "roll true", kTrue + "1", true},
                         {col("attitude0_deg"), "roll estimated", kEstimate + "1", true},
                         {"(" + level + " != 0 ? " + col("angle_setpoint0_deg") + " : NaN)", "roll setpoint (level)", kSetpoint + "1", true},
                         {col("pitch_deg"), "pitch true", kTrue + "2", true},
                         {col("attitude1_deg"), "pitch estimated", kEstimate + "2", true},
                         {"(" + level + " != 0 ? " + col("angle_setpoint1_deg") + " : NaN)", "pitch setpoint (level)", kSetpoint + "2", true}});

  // Sets no range, so the autoscaling chosen for the attitude panel still holds here.
  s << "set ylabel 'rates (deg/s)'\n";
  s << plot_line(every, {{col("rate_roll") + deg, "roll true", kTrue + "1"},
                         {col("gyro0") + deg, "roll gyro", kEstimate + "1"},
                         {col("setpoint_roll") + deg, "roll setpoint", kSetpoint + "1"},
                         {col("rate_pitch") + deg, "pitch true", kTrue + "2"},
                         {col("gyro1") + deg, "pitch gyro", kEstimate + "2"},
                         {col("setpoint_pitch") + deg, "pitch setpoint", kSetpoint + "2"},
                         {col("rate_yaw") + deg, "yaw true", kTrue + "3"},
                         {col("gyro2") + deg, "yaw gyro", kEstimate + "3"},
                         {col("setpoint_yaw") + deg, "yaw setpoint", kSetpoint + "3"}});

  s << "set ylabel 'motor duty'\nset yrange [-0.02:1.05]\n";
  s << plot_line(every, {{col("duty0"), "0 left front", "lines lw 1.5 lc rgb '#1f77b4' dt 1"},
                         {col("duty1"), "1 left back", "lines lw 1.5 lc rgb '#d62728' dt 2"},
                         {col("duty2"), "2 right front", "lines lw 1.5 lc rgb '#2ca02c' dt 4"},
                         {col("duty3"), "3 right back", "lines lw 1.5 lc rgb '#9467bd' dt 5"}});

  s << "set ylabel 'motor direction'\nset yrange [-1.4:1.4]\nset ytics ('reversed' -1, 'off' 0, 'upright' 1)\n";
  // Small offsets keep equal directions from hiding one another: four motors at 1 are drawn at
  // 0.91, 0.97, 1.03 and 1.09.
  s << plot_line(every, {{col("dir0") + "-0.09", "0 left front", "steps lw 1.5 lc rgb '#1f77b4'"},
                         {col("dir1") + "-0.03", "1 left back", "steps lw 1.5 lc rgb '#d62728'"},
                         {col("dir2") + "+0.03", "2 right front", "steps lw 1.5 lc rgb '#2ca02c'"},
                         {col("dir3") + "+0.09", "3 right back", "steps lw 1.5 lc rgb '#9467bd'"}});
  // Named tics would otherwise carry over to the battery panel.
  s << "set ytics autofreq\n";

  s << "set ylabel 'battery (V)'\nset yrange [*:*]\n";
  s << plot_line(every, {{col("battery_v"), "battery", "lines lc 1"}});

  s << "set ylabel 'LEDs and link'\nset yrange [-0.3:4.7]\n"
       "set ytics ('LED 1' 0.4, 'LED 2' 1.6, 'failsafe' 2.8, 'bound' 4.0)\n";
  // Each flag gets a lane 0.8 high, 1.2 above the one before: failsafe moves between 2.4 and 3.2,
  // with its tic in the middle at 2.8. The comparison for "bound" yields 0 or 1 and is scaled the
  // same way.
  s << plot_line(every, {{col("led1") + "*0.8", "LED 1 lit", "steps lc 1"},
                         {col("led2") + "*0.8+1.2", "LED 2 lit", "steps lc 2"},
                         {col("failsafe") + "*0.8+2.4", "failsafe", "steps lc 7"},
                         {"(" + col("rxmode") + " == " + std::to_string(kRxModeBound) + ")*0.8+3.6", "bound", "steps lc 3"}});
  s << "set ytics autofreq\n";

  s << "set ylabel 'position (m)'\nset yrange [*:*]\n";
  s << plot_line(every, {{col("altitude_m"), "altitude (z up)", "lines lw 1.5 lc 1"},
                         {col("x_m"), "x (left at power-on)", "lines lc 2"},
                         {col("y_m"), "y (back at power-on)", "lines lc 3"}});

  s << "set ylabel 'velocity (m/s)'\nset format x '%g'\nset xlabel 'time (s)'\n";
  s << plot_line(every, {{col("vz_m_s"), "up", "lines lw 1.5 lc 1"},
                         {col("vx_m_s"), "x", "lines lc 2"},
                         {col("vy_m_s"), "y", "lines lc 3"},
                         {col("wind_x_m_s"), "wind x", "lines dt 2 lc 2"},
                         {col("wind_y_m_s"), "wind y", "lines dt 2 lc 3"}});
  s << "unset multiplot\n";
  return s.str();
}

// Looks only at the 8-byte signature and the closing chunk, which is enough to notice a file cut
// short; the image data between them is not examined.
bool is_complete_png(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char head[8] = {};
  if (!in.read(head, sizeof head) || std::string(head, 8) != std::string("\x89PNG\r\n\x1a\n", 8)) return false;
  // The image-end chunk: no data, its type, and its CRC.
  static const char kEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', '\xae', 'B', '`', '\x82'};
  // On a file of 8 to 11 bytes this seek fails, which makes the read below fail too, so the result
  // is false.
  in.seekg(-12, std::ios::end);
  char tail[12] = {};
  return in.read(tail, sizeof tail) && std::equal(tail, tail + 12, kEnd);
}

void render_plot(const std::string& csv_path, const std::string& png_path, const PlotOptions& options) {
  namespace fs = std::filesystem;
  long rows = count_rows(csv_path);
  // The script's own defaults: the files as seen from the script's folder.
  fs::path folder = fs::absolute(png_path).parent_path();
  std::string csv_default = fs::absolute(csv_path).lexically_relative(folder).string();
  std::string png_default = fs::path(png_path).filename().string();
  OutputFile script(png_path + ".gp");
  std::fputs(plot_script(csv_default, png_default, rows, options, options.title).c_str(), script.stream());
  // Must come before the spawn, since gnuplot is handed this script's path.
  script.commit();

  OutputFile png(png_path);
  png.close();  // gnuplot writes the file under its temporary name
  int err[2];
  if (pipe(err) != 0) throw std::runtime_error(std::string("cannot run gnuplot: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // The actions run in the order added: the pipe must become descriptor 2 before its original
  // descriptors are closed.
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  posix_spawn_file_actions_addclose(&actions, err[1]);
  std::string script_path = script.path();
  // After the script come its ARG1, ARG2 and ARG3, which override the defaults written into it.
  // argv points into these strings, so args must stay unchanged until the spawn.
  std::vector<std::string> args{options.gnuplot, "-c", script_path, csv_path, png.temporary_path(), options.title};
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Returns the error number itself instead of setting errno, hence strerror(spawned) below.
  int spawned = posix_spawnp(&pid, options.gnuplot.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held this write end open, the read loop would never see the end of the
  // output.
  close(err[1]);
  if (spawned != 0) {
    close(err[0]);
    if (spawned == ENOENT)
      throw std::runtime_error("cannot plot: " + options.gnuplot + " not found (install gnuplot-nox, scripts/setup does)");
    throw std::runtime_error("cannot run " + options.gnuplot + ": " + std::strerror(spawned));
  }
  std::string messages;
  char buf[4096];
  // Drains the pipe before waiting for the exit; the other way round, gnuplot could block on a
  // full pipe while this process waits for it.
  for (;;) {
    ssize_t got = read(err[0], buf, sizeof buf);
    if (got > 0) messages.append(buf, static_cast<size_t>(got));
    else if (got == 0 || errno != EINTR) break;
  }
  close(err[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Death by a signal counts as failure too, not just a non-zero exit code.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("gnuplot failed on " + script_path + ": " + first_message(messages));
  if (!is_complete_png(png.temporary_path()))
    throw std::runtime_error("cannot write " + png_path + ": gnuplot's PNG is incomplete (is the disk full?)");
  png.commit();
}

}  // namespace sim
