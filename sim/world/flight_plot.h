// Stacked plots of a flight log, rendered by gnuplot into a PNG.
//
// Panels from top to bottom, each with its own axis: sticks; roll and pitch
// (true, estimated and the level-mode setpoint), unwrapped so that inverted
// flight does not jump between +180 and -180 deg; rates (true, gyro and
// setpoint); the four motor duties; the motor directions; battery voltage;
// LEDs, failsafe and binding; altitude and position; velocity. Vertical
// marks show mode changes, motor direction changes and power cycles, and no
// line is drawn across the time the board was off.
//
// Everything that comes from a file or the command line (the log's and the
// PNG's names, the title from the scenario) reaches gnuplot as an argument
// of `gnuplot -c`, never as script text. The script is kept beside the PNG
// (same name, ".gp"): run from that folder, `gnuplot NAME.png.gp` renders
// the plot again from the log.
#pragma once

#include <string>
#include <vector>

#include "world/flight_log.h"

namespace sim {

// A moment marked on every panel.
struct PlotMark {
  double t_s = 0;
  std::string label;  // short: "level", "rate", "inverted", "upright", "power off", "power on"
};

// The marks of a log: switches between rate and level mode, changes of the
// motors' common direction, and power cycles (a gap in the rows).
std::vector<PlotMark> plot_marks(const std::vector<LogRow>& rows);

struct PlotOptions {
  std::string title;
  std::string gnuplot = "gnuplot";  // the program, looked up on PATH
  int width_px = 1400, height_px = 2600;
  int max_points = 8000;  // per curve; longer logs are thinned evenly
  std::vector<PlotMark> marks;
};

// The gnuplot script. It reads the log, the PNG's name and the title from
// its arguments (ARG1..ARG3) and falls back to `csv_default`,
// `png_default` and `title_default` (written into it with every character
// that is not plain printable text replaced).
std::string plot_script(const std::string& csv_default, const std::string& png_default, long rows,
                        const PlotOptions& options, const std::string& title_default = "");

// Writes the script beside the PNG and runs gnuplot on it. The PNG is
// written under a temporary name and renamed into place once gnuplot has
// finished and the file is a complete PNG; throws std::runtime_error with a
// one-line message when gnuplot is missing or fails, or the PNG is not
// complete (a full disk).
void render_plot(const std::string& csv_path, const std::string& png_path, const PlotOptions& options = {});

// True when the file holds a whole PNG: its signature and, at its end, the
// image-end chunk.
bool is_complete_png(const std::string& path);

}  // namespace sim
