// The replay page: one self-contained HTML file (its script, Three.js
// included, inline) that shows a flight in 3D. Written with a recorded
// flight in it, it replays that flight from disk; written without one (the
// live page), it takes its frames from the server it was loaded from.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "report/view_data.h"

namespace sim {

// The page as built from replay_page/ and compiled into the program, with
// its one place for a flight's data still empty.
std::string_view replay_page_template();

// The page with `recording_json` (view_recording_json's) embedded.
std::string replay_page_html(const std::string& recording_json);
// The live page: the template with no flight in it.
std::string live_replay_page_html();

// Writes the page of a recorded flight; throws std::runtime_error "cannot
// write PATH: REASON".
void write_replay_page(const std::string& path, const ViewFlight& flight, const std::vector<LogRow>& rows,
                       const std::vector<TimelineEvent>& events);

}  // namespace sim
