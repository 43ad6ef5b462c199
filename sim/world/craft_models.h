// The craft parameter sets and the named parameters a scenario may override.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "world/craft_parameters.h"

namespace sim {

// The craft the firmware is tuned for: a ~20 g 3D micro quad with 8.5 mm
// coreless motors on a 1S cell.
inline constexpr const char* kDefaultCraftModel = "micro3d";

// The set called `name` ("micro3d", "crazyflie2"), or nothing.
std::optional<CraftParameters> craft_model(const std::string& name);
// The default set.
CraftParameters default_craft();
// "micro3d, crazyflie2".
std::string craft_model_names();

// One parameter of a set as a scenario names it: `[craft.motor]
// resistance_ohm = 1.2` is the parameter "motor.resistance_ohm".
struct CraftParameterInfo {
  const char* name;
  const char* unit;
  double min, max;  // each value must lie within
  const char* help;
  std::span<double> (*values)(CraftParameters&);  // one value, or an array of them
};
const std::vector<CraftParameterInfo>& craft_parameter_table();
const CraftParameterInfo* find_craft_parameter(const std::string& name);

// The set `model` (empty: the default) with `overrides` applied, each a
// parameter's name and its values; throws std::invalid_argument for an
// unknown set or parameter or a wrong count of values.
CraftParameters craft_with(const std::string& model,
                           const std::vector<std::pair<std::string, std::vector<double>>>& overrides);

}  // namespace sim
