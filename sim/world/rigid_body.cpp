/*
 * Moves a rigid body under force and torque, switching between resting on the ground and flying.
 * Each step first clears the last touchdown, then picks one of the two modes; both turn the
 * attitude through the same helper. Flying ends in resting when the height falls below zero, and
 * resting ends when the upward force exceeds the weight. Both modes also leave behind the specific
 * force that the accelerometer reading is taken from.
 */
#include "world/rigid_body.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

Eigen::Vector3d up() { return Eigen::Vector3d::UnitZ(); }

// The rotation by `rotation_vector` (axis times angle, radians).
Eigen::Quaterniond rotation(const Eigen::Vector3d& rotation_vector) {
  // A zero vector has no axis, and dividing by its length would give NaN.
  const double angle = rotation_vector.norm();
  if (angle == 0) return Eigen::Quaterniond::Identity();
  return Eigen::Quaterniond(Eigen::AngleAxisd(angle, rotation_vector / angle));
}

}  // namespace

RigidBody::RigidBody(const RigidBodyProperties& properties) : properties_(properties) { set_state(RigidBodyState{}); }

// The constructor passes the default state through here, so a new body starts at rest on the
// ground.
void RigidBody::set_state(const RigidBodyState& state) {
  state_ = state;
  state_.attitude.normalize();
  on_ground_ = state_.position.z() <= 0 && state_.velocity.z() <= 0;
  if (on_ground_) {
    state_.position.z() = 0;
    state_.velocity.setZero();
    state_.body_rate.setZero();
    specific_force_world_ = properties_.gravity_m_s2 * up();
  } else {
    specific_force_world_.setZero();
  }
}

Eigen::Vector3d RigidBody::specific_force_body() const { return state_.attitude.conjugate() * specific_force_world_; }

void RigidBody::step(double dt_s, const Eigen::Vector3d& force_world, const Eigen::Vector3d& torque_body) {
  const double weight = properties_.mass_kg * properties_.gravity_m_s2;
  touchdown_.reset();
  // A force equal to the weight still rests; while resting, the torque has no effect.
  if (on_ground_ && force_world.z() <= weight) {
    rest_on_ground(dt_s);
  } else {
    on_ground_ = false;
    fly(dt_s, force_world, torque_body);
  }
}

void RigidBody::rest_on_ground(double dt_s) {
  state_.position.z() = 0;
  state_.velocity.setZero();
  specific_force_world_ = properties_.gravity_m_s2 * up();
  // Tip toward the nearer flat pose: the body's up axis toward world up, or
  // toward world down when it lies on its back. The turn is about a
  // horizontal axis, so the heading stays; level on the ground, nothing moves.
  const Eigen::Vector3d body_up = state_.attitude * up();
  const Eigen::Vector3d target = body_up.z() >= 0 ? up() : Eigen::Vector3d(-up());
  const Eigen::Vector3d axis = body_up.cross(target);
  const double sine = axis.norm();
  // Already flat, either way up: there is no tipping axis, and the division by the sine below must
  // not run.
  if (sine == 0) {
    state_.body_rate.setZero();
    return;
  }
  const double tilt = std::atan2(sine, body_up.dot(target));
  // Closes the share 1 - e^(-dt/T) of the remaining tilt: with dt a tenth of T, about 9.5 %. The
  // step size therefore doesn't change how fast the craft settles.
  const double turned = tilt * -std::expm1(-dt_s / properties_.ground_settle_time_s);
  // The rate that covers exactly this angle in one step, so the reported body rate matches the
  // motion.
  const Eigen::Vector3d rate_world = axis / sine * (turned / dt_s);
  state_.body_rate = state_.attitude.conjugate() * rate_world;
  turn(dt_s);
}

void RigidBody::fly(double dt_s, const Eigen::Vector3d& force_world, const Eigen::Vector3d& torque_body) {
  const Eigen::Vector3d gravity = -properties_.gravity_m_s2 * up();
  const Eigen::Vector3d velocity_before = state_.velocity;
  state_.velocity += (force_world / properties_.mass_kg + gravity) * dt_s;
  state_.position += state_.velocity * dt_s;

  // Euler's equations about the principal axes.
  const Eigen::Vector3d& inertia = properties_.inertia_kg_m2;
  const Eigen::Vector3d& w = state_.body_rate;
  const Eigen::Vector3d momentum = inertia.cwiseProduct(w);
  state_.body_rate += (torque_body - w.cross(momentum)).cwiseQuotient(inertia) * dt_s;
  turn(dt_s);

  if (state_.position.z() < 0) {
    // Touchdown: the ground stops the craft within the step.
    const Eigen::Vector3d body_up = state_.attitude * up();
    // Recorded before the velocity is cleared. Rounding can push the cosine slightly past 1, where
    // acos would return NaN, hence the clamp.
    touchdown_ = Touchdown{state_.velocity, std::acos(std::clamp(body_up.z(), -1.0, 1.0)) * 180.0 / 3.14159265358979323846};
    state_.position.z() = 0;
    state_.velocity.setZero();
    state_.body_rate.setZero();
    on_ground_ = true;
  }
  // Comes after the ground contact so that the stop counts: from -2 m/s to 0 in 1 ms adds 2000
  // m/s^2 upward. In free fall the two terms cancel to zero.
  specific_force_world_ = (state_.velocity - velocity_before) / dt_s - gravity;
}

void RigidBody::turn(double dt_s) {
  if (state_.body_rate.isZero(0)) return;
  // The rate is in body axes, so its rotation multiplies on the right. Normalizing keeps rounding
  // errors from building up over many steps.
  state_.attitude = (state_.attitude * rotation(state_.body_rate * dt_s)).normalized();
}

}  // namespace sim
