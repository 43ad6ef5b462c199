// Pushes from outside the craft: a gust (a force in the world frame) or a
// knock (a torque about the body axes), each a constant pulse for a while.
#pragma once

#include <Eigen/Core>
#include <vector>

namespace sim {

struct DisturbancePulse {
  double start_s = 0;     // craft time at which the pulse begins
  double duration_s = 0;  // how long it lasts
  Eigen::Vector3d force_world_n = Eigen::Vector3d::Zero();
  Eigen::Vector3d torque_body_nm = Eigen::Vector3d::Zero();
};

class Disturbances {
 public:
  void add(const DisturbancePulse& pulse) { pulses_.push_back(pulse); }

  // The mean force and torque over [from_s, to_s): each pulse counts by the
  // share of the interval it covers, so its impulse does not depend on the step.
  struct Push {
    Eigen::Vector3d force_world_n = Eigen::Vector3d::Zero();
    Eigen::Vector3d torque_body_nm = Eigen::Vector3d::Zero();
  };
  Push over(double from_s, double to_s) const;

 private:
  std::vector<DisturbancePulse> pulses_;
};

}  // namespace sim
