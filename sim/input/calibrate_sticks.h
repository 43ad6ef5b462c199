// `fly --calibrate-sticks FILE`: asks the pilot at the attached gamepad to
// centre the sticks, move each to its ends and press each button, then
// writes the stick mapping file.
#pragma once

#include <cstdio>
#include <string>

namespace sim {

// Prompts on `prompts`; throws sim::BadInput when no gamepad is attached,
// and std::runtime_error "cannot write PATH: REASON" when the file cannot be
// written (no file is left then).
void calibrate_sticks(const std::string& path, std::FILE* prompts);

}  // namespace sim
