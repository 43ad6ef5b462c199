// `fly --calibrate-sticks FILE`: asks the pilot at the attached gamepad to
// centre the sticks, move each to its ends and press each button, then
// writes the stick mapping file.
#pragma once

#include <cstdio>
#include <string>

namespace sim {

// Prompts on `prompts`; throws sim::BadInput when no gamepad is attached or
// the file cannot be written.
void calibrate_sticks(const std::string& path, std::FILE* prompts);

}  // namespace sim
