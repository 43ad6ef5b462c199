// The craft as a rigid body over flat ground.
//
// World frame: z up, the ground is the plane z = 0; x and y are the craft's
// left and back at the identity attitude. Body frame: the board's axes,
// x left, y back, z up. The attitude is the rotation body -> world; body
// rates are about the body axes.
//
// Integration: semi-implicit Euler with a fixed step (velocity first, then
// position with the new velocity; body rate first, then the attitude turned
// exactly by the new rate over the step). The inputs change at the control
// loop's pace, the motors lag by tens of milliseconds and the ground contact
// switches; a higher-order method buys nothing across those switches, while
// this one is stable, cheap and the same bit for bit on every run.
//
// Ground contact: a resting craft is held by the ground (no sinking, no
// sliding, no turning) until the upward force exceeds its weight, then it
// lifts off. A craft that comes down stops on contact (no bounce) and tips
// onto its feet, or onto its back if it landed upside down.
#pragma once

#include <Eigen/Geometry>
#include <optional>

namespace sim {

struct RigidBodyState {
  Eigen::Vector3d position = Eigen::Vector3d::Zero();  // m, world
  Eigen::Vector3d velocity = Eigen::Vector3d::Zero();  // m/s, world
  Eigen::Quaterniond attitude = Eigen::Quaterniond::Identity();  // body -> world
  Eigen::Vector3d body_rate = Eigen::Vector3d::Zero();  // rad/s, body
};

struct RigidBodyProperties {
  double mass_kg;
  Eigen::Vector3d inertia_kg_m2;  // principal moments about the body axes
  double gravity_m_s2;
  double ground_settle_time_s;
};

// How the body met the ground in a step that ended in touchdown.
struct Touchdown {
  Eigen::Vector3d velocity = Eigen::Vector3d::Zero();  // m/s, world, just before contact
  double tilt_deg = 0;  // between the body's up axis and world up
};

class RigidBody {
 public:
  explicit RigidBody(const RigidBodyProperties& properties);

  // Puts the body in `state`. At or below the ground (z <= 0) and not moving
  // up, it rests on the ground, at z = 0.
  void set_state(const RigidBodyState& state);

  // Advances by `dt_s` under `force_world` (N, everything but gravity and the
  // ground) and `torque_body` (N m), both held over the step.
  void step(double dt_s, const Eigen::Vector3d& force_world, const Eigen::Vector3d& torque_body);

  const RigidBodyState& state() const { return state_; }
  bool on_ground() const { return on_ground_; }
  // Set when the last step ended in touchdown from the air.
  const std::optional<Touchdown>& touchdown() const { return touchdown_; }
  // What an accelerometer on the body measured over the last step:
  // acceleration minus gravity, in body axes (m/s^2). Resting, +g up; in the
  // step of a touchdown, the jolt of stopping within that step.
  Eigen::Vector3d specific_force_body() const;

 private:
  void rest_on_ground(double dt_s);
  void fly(double dt_s, const Eigen::Vector3d& force_world, const Eigen::Vector3d& torque_body);
  void turn(double dt_s);

  RigidBodyProperties properties_;
  RigidBodyState state_;
  bool on_ground_ = false;
  Eigen::Vector3d specific_force_world_;
  std::optional<Touchdown> touchdown_;
};

}  // namespace sim
