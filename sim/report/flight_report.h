// Everything the fly tool shows after a flight: the timeline (events from the
// log merged with those only the board and firmware know), the summary table,
// and the CSV log, PNG plot and replay page when asked for.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "report/flight_log.h"
#include "flight/flight_summary.h"
#include "world/scenario.h"

namespace sim {

struct ReportFiles {
  std::string csv;     // empty: no log file
  std::string png;     // empty: no plot (needs the CSV)
  std::string html;    // empty: no replay page
  std::string engine;  // the engine the flight ran on, as the replay page names it
};

// Prints the report to `out` and writes the files; throws std::runtime_error
// with a one-line message when a file cannot be written or gnuplot fails.
void report_flight(std::FILE* out, const Scenario& scenario, const std::vector<LogRow>& rows,
                   const std::vector<TimelineEvent>& board_events, const ReportFiles& files,
                   const SummaryOptions& summary_options = {});

}  // namespace sim
