#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "world/craft_frame.h"
#include "world/rigid_body.h"

namespace {

using Eigen::AngleAxisd;
using Eigen::Quaterniond;
using Eigen::Vector3d;

constexpr double kRad = std::numbers::pi / 180;

// Board axes: x left, y back, z up.
const Vector3d kForward(0, -1, 0), kLeft(1, 0, 0), kBack(0, 1, 0), kDown(0, 0, -1);

Quaterniond turned(const Vector3d& axis, double degrees) { return Quaterniond(AngleAxisd(degrees * kRad, axis)); }

// What a still accelerometer reads in body axes, in g: world up seen from the body.
Vector3d still_accel(const Quaterniond& attitude) { return attitude.conjugate() * Vector3d::UnitZ(); }

TEST(CraftFrame, FirmwareAttitudeOfSingleTurns) {
  struct Case {
    const char* what;
    Vector3d axis;
    double degrees;
    sim::FirmwareAttitude expected;
  } cases[] = {
      {"rolled right", kForward, 10, {10, 0, 0}},
      {"rolled left", kBack, 10, {-10, 0, 0}},
      {"nose down", kLeft, 10, {0, 10, 0}},
      {"nose up", kLeft, -15, {0, -15, 0}},
      {"yawed right", kDown, 30, {0, 0, 30}},
      {"on its back", kForward, 180, {180, 0, 0}},
  };
  for (const Case& c : cases) {
    const sim::FirmwareAttitude a = sim::firmware_attitude(turned(c.axis, c.degrees));
    EXPECT_NEAR(std::remainder(a.roll_deg - c.expected.roll_deg, 360), 0, 1e-9) << c.what;
    EXPECT_NEAR(a.pitch_deg, c.expected.pitch_deg, 1e-9) << c.what;
    EXPECT_NEAR(a.yaw_deg, c.expected.yaw_deg, 1e-9) << c.what;
  }
}

TEST(CraftFrame, StillAccelerometerFollowsTheAttitude) {
  // Level it reads +1 g up; rolled right, world up leans to the craft's left
  // (board index 0); nose down, it leans to the back (index 1).
  EXPECT_TRUE(still_accel(Quaterniond::Identity()).isApprox(Vector3d(0, 0, 1)));
  const double s = std::sin(10 * kRad), c = std::cos(10 * kRad);
  EXPECT_TRUE(still_accel(turned(kForward, 10)).isApprox(Vector3d(s, 0, c), 1e-12));
  EXPECT_TRUE(still_accel(turned(kLeft, 10)).isApprox(Vector3d(0, s, c), 1e-12));
  // In general g (sin roll cos pitch, sin pitch, cos roll cos pitch).
  for (const sim::FirmwareAttitude& a : {sim::FirmwareAttitude{25, -40, 70}, sim::FirmwareAttitude{-120, 30, -10}}) {
    const Vector3d expected(std::sin(a.roll_deg * kRad) * std::cos(a.pitch_deg * kRad), std::sin(a.pitch_deg * kRad),
                            std::cos(a.roll_deg * kRad) * std::cos(a.pitch_deg * kRad));
    EXPECT_TRUE(still_accel(sim::attitude_from_firmware(a)).isApprox(expected, 1e-12)) << a.roll_deg;
  }
}

TEST(CraftFrame, AttitudeRoundTrip) {
  const sim::FirmwareAttitude cases[] = {{0, 0, 0}, {10, 0, 0}, {0, -20, 0}, {0, 0, 170},
                                         {35, 20, -60}, {170, -5, 45}, {-90, 60, -120}};
  for (const sim::FirmwareAttitude& c : cases) {
    const sim::FirmwareAttitude back = sim::firmware_attitude(sim::attitude_from_firmware(c));
    EXPECT_NEAR(back.roll_deg, c.roll_deg, 1e-9);
    EXPECT_NEAR(back.pitch_deg, c.pitch_deg, 1e-9);
    EXPECT_NEAR(back.yaw_deg, c.yaw_deg, 1e-9);
  }
}

TEST(CraftFrame, RateMappings) {
  const Vector3d body_rate(0.5, -1.0, 2.0);  // about left, back, up
  const std::array<double, 3> firmware = sim::firmware_rates(body_rate);
  EXPECT_EQ(firmware, (std::array<double, 3>{1.0, 0.5, -2.0}));
  EXPECT_EQ(sim::body_rate_from_firmware(firmware), body_rate);
  // Sensor X back, Y right, Z up.
  EXPECT_EQ(sim::sensor_axes(body_rate), (std::array<double, 3>{-1.0, -0.5, 2.0}));
  // The sensor's axes are a right-handed set like the body's.
  Eigen::Matrix3d to_sensor;
  for (int i = 0; i < 3; ++i) {
    const std::array<double, 3> column = sim::sensor_axes(Vector3d::Unit(i));
    to_sensor.col(i) = Vector3d(column[0], column[1], column[2]);
  }
  EXPECT_DOUBLE_EQ(to_sensor.determinant(), 1.0);
  EXPECT_TRUE((to_sensor * to_sensor.transpose()).isIdentity());
}

TEST(CraftFrame, PositiveFirmwareRateTurnsTheFirmwareAngleTheSameWay) {
  // A body turning at +1 rad/s on one firmware rate axis for 0.1 s, in the
  // air without torque: that firmware angle grows by 0.1 rad, the others stay.
  for (int axis = 0; axis < 3; ++axis) {
    sim::RigidBody body({0.027, Vector3d(16.6e-6, 16.6e-6, 29.3e-6), 9.81, 0.05});
    std::array<double, 3> rates{};
    rates[static_cast<size_t>(axis)] = 1.0;
    sim::RigidBodyState start;
    start.position.z() = 10;
    start.body_rate = sim::body_rate_from_firmware(rates);
    body.set_state(start);
    for (int i = 0; i < 400; ++i) body.step(0.00025, Vector3d::Zero(), Vector3d::Zero());
    const sim::FirmwareAttitude a = sim::firmware_attitude(body.state().attitude);
    const double angles[3] = {a.roll_deg, a.pitch_deg, a.yaw_deg};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(angles[i], i == axis ? 0.1 / kRad : 0.0, 1e-9) << axis << " " << i;
  }
}

}  // namespace
