// A flight's log written as CSV, one line per millisecond row, and its
// timeline printed as text.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "flight/log_row.h"
#include "flight/timeline_event.h"

namespace sim {

// The CSV column names, in order; the first line of the file.
const std::vector<std::string>& csv_columns();
// The 1-based column of `name` (as gnuplot counts), or 0.
int csv_column(std::string_view name);

// Writes the header and one line per row; throws std::runtime_error with a
// one-line message when the file cannot be written.
void write_csv(const std::string& path, const std::vector<LogRow>& rows);

// One line per event and probe, in time order: "   12.345 s  airborne".
void print_timeline(std::FILE* out, const std::vector<TimelineEvent>& events, const std::vector<Probe>& probes = {});

}  // namespace sim
