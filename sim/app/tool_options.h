// What the command-line tools share: finding a scenario by name or path,
// and the chip image for the emulated engine.
#pragma once

#include <string>

#include "flight/flight.h"

namespace sim {

// A path to a scenario file: `name_or_path` itself if it is a file, else
// scenarios/NAME.toml in the working folder or in the project's source folder.
// Throws std::runtime_error naming what was looked for.
std::string find_scenario(const std::string& name_or_path, const std::string& source_dir);

// "native" or "emulated"; throws std::runtime_error for anything else.
EngineKind parse_engine(const std::string& name);

// Three comma-separated numbers; throws std::runtime_error naming `what`.
std::array<double, 3> parse_triple(const std::string& text, const std::string& what);

}  // namespace sim
