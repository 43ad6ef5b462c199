#include "world/craft_frame.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sim {

namespace {

// Forward-right-down axes in body (left-back-up) terms; the same matrix maps
// north-east-down to world axes. It is its own inverse.
Eigen::Matrix3d frd_to_body() { return (Eigen::Matrix3d() << 0, -1, 0, -1, 0, 0, 0, 0, -1).finished(); }

constexpr double kDegrees = 180.0 / std::numbers::pi;

}  // namespace

FirmwareAttitude firmware_attitude(const Eigen::Quaterniond& body_to_world) {
  const Eigen::Matrix3d c = frd_to_body();
  const Eigen::Matrix3d r = c.transpose() * body_to_world.toRotationMatrix() * c;
  const double roll = std::atan2(r(2, 1), r(2, 2));
  const double pitch_up = std::asin(std::clamp(-r(2, 0), -1.0, 1.0));
  const double yaw = std::atan2(r(1, 0), r(0, 0));
  return {roll * kDegrees, -pitch_up * kDegrees, yaw * kDegrees};
}

Eigen::Quaterniond attitude_from_firmware(const FirmwareAttitude& a) {
  const Eigen::Matrix3d r = (Eigen::AngleAxisd(a.yaw_deg / kDegrees, Eigen::Vector3d::UnitZ()) *
                             Eigen::AngleAxisd(-a.pitch_deg / kDegrees, Eigen::Vector3d::UnitY()) *
                             Eigen::AngleAxisd(a.roll_deg / kDegrees, Eigen::Vector3d::UnitX()))
                                .toRotationMatrix();
  const Eigen::Matrix3d c = frd_to_body();
  return Eigen::Quaterniond(c * r * c.transpose()).normalized();
}

std::array<double, 3> firmware_rates(const Eigen::Vector3d& body_rate) {
  return {-body_rate.y(), body_rate.x(), -body_rate.z()};
}

Eigen::Vector3d body_rate_from_firmware(const std::array<double, 3>& rates) {
  return {rates[1], -rates[0], -rates[2]};
}

std::array<double, 3> sensor_axes(const Eigen::Vector3d& body_vector) {
  return {body_vector.y(), -body_vector.x(), body_vector.z()};
}

}  // namespace sim
