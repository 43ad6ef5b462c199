// Values put into a scenario in place of the file's own, by their place in
// the file: "craft.battery_charge", "firmware.pidkp[2]", "sticks[3].roll"
// (entries and elements counted from 1, as in the reader's messages). The
// command-line tools and sweeps use them; the scenario reader checks the
// result as it checks the file.
#pragma once

#include <toml++/toml.h>

#include <string>
#include <vector>

#include "world/scenario.h"

namespace sim {

// "PATH=VALUE"; throws ScenarioError naming `text` when it is not that.
ScenarioOverride parse_override(const std::string& text);

// The override as a command-line argument: --set 'PATH=VALUE'.
std::string override_argument(const ScenarioOverride& o);

// Puts each value into the document, making the tables on the way where the
// file has none; throws ScenarioError ("FILE: --set PATH: what is wrong").
void apply_overrides(toml::table& document, const std::vector<ScenarioOverride>& overrides, const std::string& file);

}  // namespace sim
