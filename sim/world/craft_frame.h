// Conversions between the physics' axes and the conventions the firmware and
// the motion sensor use.
//
// Body axes (the board's): x left, y back, z up.
// Sensor axes: X back (+y), Y right (-x), Z up (+z).
// Firmware rates (the gyro's order and signs):
//   [0] > 0 rolls right, about the forward axis     = -rate about y
//   [1] > 0 pitches the nose down, about the left axis = +rate about x
//   [2] > 0 yaws right, clockwise seen from above   = -rate about z
// Firmware attitude, degrees: roll > 0 rolled right, pitch > 0 nose down,
// yaw > 0 turned right (clockwise from above) from the world's x/y heading
// at the identity attitude. Taken as the aerospace yaw-pitch-roll angles of
// the forward-right-down body against a north-east-down world whose north is
// the craft's forward at the identity attitude, with pitch negated (the
// aerospace pitch is positive nose up). Resting still, the accelerometer in
// body axes then reads g (sin roll cos pitch, sin pitch, cos roll cos pitch).
#pragma once

#include <array>
#include <Eigen/Geometry>

namespace sim {

struct FirmwareAttitude {
  double roll_deg = 0;
  double pitch_deg = 0;
  double yaw_deg = 0;
};

FirmwareAttitude firmware_attitude(const Eigen::Quaterniond& body_to_world);
Eigen::Quaterniond attitude_from_firmware(const FirmwareAttitude& attitude);

// Body rates (rad/s about x, y, z) in the firmware's gyro order and signs.
std::array<double, 3> firmware_rates(const Eigen::Vector3d& body_rate);
Eigen::Vector3d body_rate_from_firmware(const std::array<double, 3>& rates);

// A body-axes vector (rate or force) in the sensor's axes.
std::array<double, 3> sensor_axes(const Eigen::Vector3d& body_vector);

}  // namespace sim
