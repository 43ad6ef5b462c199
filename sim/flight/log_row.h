// One millisecond of a flight's log: the sticks and switches sent, the
// craft's true attitude, rates and height, what the firmware estimated and
// commanded, the motor drives, the battery and the LEDs.
//
// Angles follow the firmware: roll > 0 rolled right, pitch > 0 nose down;
// rates too: roll rate > 0 rolls right, pitch rate > 0 pitches nose down,
// yaw rate > 0 yaws right (clockwise seen from above).
#pragma once

#include <array>

namespace sim {

// LogRow::rxmode once the receiver has bound to a transmitter (0 while it
// is binding): the firmware's own value.
inline constexpr int kRxModeBound = 123;

struct LogRow {
  double t_s = 0;
  std::array<double, 4> sticks{0, 0, 0, 0.5};  // roll, pitch, yaw -1..+1, throttle 0..1
  std::array<int, 4> switches{0, 0, 0, 0};     // level, high_rate, headless, return_home
  std::array<double, 3> attitude_deg{};        // true roll, pitch, yaw (the firmware keeps no yaw)
  std::array<double, 2> estimated_deg{};       // the firmware's attitude[0], attitude[1]
  std::array<double, 3> rate_rad_s{};          // true body rates
  std::array<double, 3> gyro{};                // the firmware's gyro, rad/s
  std::array<double, 3> pidoutput{};           // the firmware's pidoutput
  // What the firmware asks for: the rate setpoint, error + gyro (rad/s),
  // and in level mode the angle setpoint, angleerror + attitude (deg).
  std::array<double, 3> rate_setpoint{};
  std::array<double, 2> angle_setpoint_deg{};
  std::array<double, 4> motor_duty{};          // 0..1
  std::array<int, 4> motor_direction{};        // 1 upright thrust, -1 inverted-flight direction, 0 off
  double battery_v = 0;
  int led1 = 0, led2 = 0;                      // 1 lit
  int rxmode = 0;                              // 0 binding, kRxModeBound bound
  int failsafe = 0;
  double altitude_m = 0;                       // above the resting height on the ground
  // World frame: x and y the craft's left and back at power-on, z up.
  std::array<double, 2> position_m{};          // x, y
  std::array<double, 3> velocity_m_s{};

  std::array<double, 3> sensor_gyro{};         // the motion sensor's output before the firmware's filter, rad/s, firmware axes
  std::array<double, 3> wind_m_s{};            // the air's velocity at the craft, world frame
  bool operator==(const LogRow&) const = default;
};

// The direction all four motors share: 1 upright, -1 inverted, 0 while they
// differ or are off.
inline int common_direction(const LogRow& row) {
  int d = row.motor_direction[0];
  for (int other : row.motor_direction)
    if (other != d) return 0;
  return d;
}

}  // namespace sim
