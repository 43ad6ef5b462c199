#include "world/firmware_settings.h"

namespace sim {

const std::vector<TunableGlobal>& tunable_globals() {
  static const std::vector<TunableGlobal> globals = {
      {"pidkp", 3, "rate PID proportional gains, roll pitch yaw: motor command per rad/s"},
      {"pidki", 3, "rate PID integral gains, roll pitch yaw: motor command per radian of integrated rate error"},
      {"pidkd", 3, "rate PID derivative gains, roll pitch yaw"},
      {"apidkp", 3, "angle PID proportional gains, roll pitch (third unused): output per degree"},
      {"apidki", 3, "angle PID integral gains, roll pitch (third unused): output per degree-second"},
  };
  return globals;
}

const TunableGlobal* find_tunable_global(std::string_view name) {
  for (const TunableGlobal& g : tunable_globals())
    if (g.name == name) return &g;
  return nullptr;
}

std::string tunable_global_names() {
  std::string out;
  for (const TunableGlobal& g : tunable_globals()) {
    if (!out.empty()) out += ", ";
    out += g.name;
  }
  return out;
}

}  // namespace sim
