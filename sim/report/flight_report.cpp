/*
 * Prints a flight's timeline and summary, then writes the log, plot and replay page whose file
 * names are not empty. The order matters for the CSV, because the plot is rendered from that file
 * and not from the rows in memory.
 */
#include "report/flight_report.h"

#include <stdexcept>

#include "report/flight_plot.h"
#include "report/replay_page.h"
#include "flight/flight_timeline.h"

namespace sim {

void report_flight(std::FILE* out, const Scenario& scenario, const std::vector<LogRow>& rows,
                   const std::vector<TimelineEvent>& board_events, const ReportFiles& files,
                   const SummaryOptions& summary_options) {
  std::vector<TimelineEvent> events = timeline_from_log(rows);
  // The merged list serves both the printed timeline and the replay page.
  events.insert(events.end(), board_events.begin(), board_events.end());
  std::fprintf(out, "%s: %s\n\ntimeline\n", scenario.name.c_str(), scenario.description.c_str());
  print_timeline(out, events);
  std::fprintf(out, "\nsummary\n");
  print_summary(out, summarize_flight(rows, summary_options));
  if (!files.csv.empty()) {
    write_csv(files.csv, rows);
    std::fprintf(out, "\nlog   %s (%zu rows)\n", files.csv.c_str(), rows.size());
  }
  if (!files.png.empty()) {
    // Raised only after the timeline and summary have been printed, so those still reach the
    // output.
    if (files.csv.empty()) throw std::runtime_error("cannot plot " + files.png + ": the plot is drawn from the CSV log");
    PlotOptions plot;
    plot.title = scenario.name + ": " + scenario.description;
    plot.marks = plot_marks(rows);
    render_plot(files.csv, files.png, plot);
    std::fprintf(out, "plot  %s\n", files.png.c_str());
  }
  if (!files.html.empty()) {
    write_replay_page(files.html, {scenario.name, scenario.description, files.engine}, rows, events);
    std::fprintf(out, "view  %s\n", files.html.c_str());
  }
}

}  // namespace sim
