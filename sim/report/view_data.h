// A flight as the replay page reads it, in JSON: one frame of the craft
// (pose, motors, LEDs, sticks and switches, battery, the firmware's mode),
// one event of the timeline, the flight's heading, and a whole recorded
// flight in compact columns (one array per frame field) for embedding.
//
// A frame's fields keep the log's frames and signs (flight/log_row.h): x and
// y the craft's left and back at power-on, alt up (m); roll > 0 rolled
// right, pitch > 0 nose down, yaw > 0 yawed right (deg).
#pragma once

#include <string>
#include <vector>

#include "flight/log_row.h"
#include "flight/timeline_event.h"

namespace sim {

// What the page's heading names.
struct ViewFlight {
  std::string name;
  std::string description;
  std::string engine;  // "native" or "emulated"
};

// The frame fields' names, in the order of view_frame_json.
const std::vector<std::string>& view_frame_fields();

// {"t":1.23,"x":...,"alt":...,"roll":...,"duty0":...,"led1":1,...}
std::string view_frame_json(const LogRow& row);
// {"t":2.5,"kind":"bound","text":"bound"}: the text is describe()'s.
std::string view_event_json(const TimelineEvent& event);
// {"name":...,"description":...,"engine":...}
std::string view_flight_json(const ViewFlight& flight);

// The rows the page embeds: the first, then each row at least `step_s`
// after the last one kept, and the last.
std::vector<LogRow> view_rows(const std::vector<LogRow>& rows, double step_s);

// {"flight":{...},"frames":{"t":[...],"x":[...],...},"events":[...]}: the
// rows of view_rows(rows, step_s) as one array per frame field, every event.
std::string view_recording_json(const ViewFlight& flight, const std::vector<LogRow>& rows,
                                const std::vector<TimelineEvent>& events, double step_s = 0.01);

}  // namespace sim
