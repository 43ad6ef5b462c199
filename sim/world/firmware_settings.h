// The firmware's tunable globals: the initialised globals a scenario may set
// by name (the gains of the rate and angle PIDs). They are written at `main`'s
// entry on every power-on, after the start-up code has copied the image's
// initial values, so the firmware runs with them from its first instruction
// on; everything the firmware keeps as a constant stays one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct TunableGlobal {
  std::string_view name;  // the firmware's symbol
  size_t count;           // float elements
  std::string_view help;
};

// Every tunable global, in the order of the firmware's modules.
const std::vector<TunableGlobal>& tunable_globals();
const TunableGlobal* find_tunable_global(std::string_view name);
// The names, comma-separated, for messages.
std::string tunable_global_names();

// A value for a tunable global: every element of it.
struct FirmwareSetting {
  std::string name;
  std::vector<float> values;
};

}  // namespace sim
