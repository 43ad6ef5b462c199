// Stacked plots of a flight log, rendered by gnuplot into a PNG.
//
// Panels from top to bottom: sticks; true and estimated roll and pitch; true
// rates and the firmware's gyro; motor duties and directions; battery, LEDs
// and link; altitude. The gnuplot script is kept beside the PNG (same name,
// ".gp"), so a plot can be tuned and rendered again by hand.
#pragma once

#include <string>

namespace sim {

struct PlotOptions {
  std::string title;
  std::string gnuplot = "gnuplot";  // the program, looked up on PATH
  int width_px = 1400, height_px = 1800;
  int max_points = 8000;  // per curve; longer logs are thinned evenly
};

// The gnuplot script that renders `csv_path` into `png_path`.
std::string plot_script(const std::string& csv_path, const std::string& png_path, long rows,
                        const PlotOptions& options);

// Writes the script beside the PNG and runs gnuplot; throws std::runtime_error
// with a one-line message when gnuplot is missing or fails.
void render_plot(const std::string& csv_path, const std::string& png_path, const PlotOptions& options = {});

}  // namespace sim
