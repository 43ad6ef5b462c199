#include <cmath>

#include "angle_pid.h"
#include "control.h"
#include "imu.h"
#include "main.h"
#include "motor_board.h"
#include "rx_bayang_protocol.h"
#include "sixaxis.h"
#include "stick_gestures.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180;

class ControlStep : public MotorBoard {
 protected:
  void SetUp() override {
    MotorBoard::SetUp();
    looptime = 0.001f;
    rx[3] = 0.5f;  // throttle centred: motors idle, craft on the ground
  }
  void sticks(float roll, float pitch, float yaw) {
    rx[0] = roll;
    rx[1] = pitch;
    rx[2] = yaw;
  }
  void rates(float roll, float pitch, float yaw) {
    gyro[0] = roll;
    gyro[1] = pitch;
    gyro[2] = yaw;
  }
  // The control step runs the estimator, which publishes the attitude of its
  // gravity estimate: point the estimate at these angles (degrees, both on
  // the same side of the horizon). The estimator's arctangent is good to
  // 0.09 degrees, so expectations go by the attitude it published.
  void estimate(float roll, float pitch) {
    double up = std::cos(roll * kDegree) < 0 ? -2048 : 2048;
    GEstG[0] = static_cast<float>(up * std::tan(roll * kDegree));
    GEstG[1] = static_cast<float>(up * std::tan(pitch * kDegree));
    GEstG[2] = static_cast<float>(up);
    accel[0] = accel[1] = accel[2] = 0;  // nothing to fuse
  }
};
}  // namespace

TEST_F(ControlStep, RateModeSetpoints) {
  struct Case {
    int high;  // aux[1]
    int axis;
    float stick;
    float rate;
    double error;  // rad/s
  } cases[] = {
      {0, 0, 1.0f, 0, kPi},         {1, 0, 1.0f, 0, 2 * kPi},          {0, 1, -1.0f, 0, -kPi},
      {1, 1, 0.5f, 0, kPi},         {0, 2, 1.0f, 0, kPi},              {1, 2, 1.0f, 0, 594 * kDegree},
      {1, 2, -1.0f, 0, -594 * kDegree}, {0, 0, 0.5f, 0.3f, kPi / 2 - 0.3}, {1, 1, 0, -0.2f, 0.2},
  };
  for (const Case& c : cases) {
    aux[1] = static_cast<uint8_t>(c.high);
    sticks(0, 0, 0);
    rates(0, 0, 0);
    rx[c.axis] = c.stick;
    gyro[c.axis] = c.rate;
    control();
    EXPECT_NEAR(error[c.axis], c.error, 2e-6) << "set " << c.high << " axis " << c.axis << " stick " << c.stick;
    for (int other = 0; other < 3; ++other) {
      if (other != c.axis) {
        EXPECT_EQ(error[other], 0.0f);
      }
    }
  }
}

TEST_F(ControlStep, LevelModeStickCommandsAnAngle) {
  aux[0] = 1;
  struct Case {
    int high;
    float roll_stick, pitch_stick, roll_attitude, pitch_attitude;
    float roll_error, pitch_error;  // degrees
  } cases[] = {
      {0, 0.5f, 0, 0, 0, 17.5f, 0},  {1, 0.5f, 0, 0, 0, 27.5f, 0},   {0, 0, -0.5f, 0, 5, 0, -22.5f},
      {0, 1.0f, 1.0f, 35, -35, 0, 70}, {1, -1.0f, 0, 10, 0, -65, 0},
  };
  for (const Case& c : cases) {
    aux[1] = static_cast<uint8_t>(c.high);
    sticks(c.roll_stick, c.pitch_stick, 0);
    estimate(c.roll_attitude, c.pitch_attitude);
    control();
    EXPECT_NEAR(attitude[0], c.roll_attitude, 0.09);
    EXPECT_NEAR(attitude[1], c.pitch_attitude, 0.09);
    EXPECT_NEAR(angleerror[0], c.roll_error + c.roll_attitude - attitude[0], 1e-4);
    EXPECT_NEAR(angleerror[1], c.pitch_error + c.pitch_attitude - attitude[1], 1e-4);
  }
  // 17.5 degrees ask for 0.315 of 360 deg/s, less the measured rate.
  aux[1] = 0;
  sticks(0.5f, 0, 0);
  estimate(0, 0);
  rates(0.5f, 0, 0);
  control();
  // The estimator turns its estimate by the roll rate over the step first.
  EXPECT_NEAR(attitude[0], 0.0, 0.1);
  EXPECT_NEAR(error[0], (17.5 - attitude[0]) * 0.018 * 360 * kDegree - 0.5, 1e-5);
  EXPECT_NEAR(error[1], 0.0, 1e-7);
}

TEST_F(ControlStep, InvertedFlightHoldsTheUpsideDownAttitude) {
  aux[0] = 1;
  sticks(0, 0, 0);
  struct Case {
    int pwmdir;
    float attitude;
    float used;  // the attitude the step levels against
  } cases[] = {
      {1, 0, 180},  {1, 10, -170}, {1, -10, 170}, {1, 180, 0}, {1, -179, 1},
      {0, 10, 10},  {0, -10, -10}, {0, 0, 0},
  };
  for (const Case& c : cases) {
    pwm_dir(c.pwmdir);
    stage = c.pwmdir == 1 ? 0 : 5;
    rx[3] = c.pwmdir == 1 ? 0.5f : 0.55f;  // stick on that direction's side, idle
    estimate(c.attitude, c.attitude);
    control();
    EXPECT_EQ(currentdir, c.pwmdir);
    for (int axis = 0; axis < 2; ++axis) {
      EXPECT_NEAR(attitude[axis], c.attitude, 0.09);
      EXPECT_NEAR(angleerror[axis], -(c.used + attitude[axis] - c.attitude), 1e-4) << c.pwmdir << " " << c.attitude;
    }
    board.clock.advance(sim::milliseconds(200));
  }
}

TEST_F(ControlStep, HeadlessTurnsTheSticksByTheYawTurned) {
  aux[11] = 1;
  looptime = 0.01f;
  sticks(1.0f, 0, 0);
  rates(0, 0, static_cast<float>(kPi / 2 / 0.01));  // a quarter turn per step
  control();
  EXPECT_NEAR(yawangle, kPi / 2, 1e-6);
  EXPECT_NEAR(rxcopy[0], 0.0, 1e-6);
  EXPECT_NEAR(rxcopy[1], 1.0, 1e-6);
  EXPECT_NEAR(error[1], kPi, 1e-5);  // roll stick now asks for pitch
  EXPECT_NEAR(error[0], 0.0, 1e-5);
  control();
  EXPECT_NEAR(yawangle, kPi, 1e-6);
  EXPECT_NEAR(rxcopy[0], -1.0, 1e-6);

  // A change of the headless switch starts the reference again.
  auxchange[11] = 1;
  control();
  EXPECT_NEAR(yawangle, kPi / 2, 1e-6);
  auxchange[11] = 0;

  // Level mode, or the switch off, keeps the sticks as they are.
  aux[0] = 1;
  control();
  EXPECT_EQ(yawangle, 0.0f);
  EXPECT_EQ(rxcopy[0], 1.0f);
  EXPECT_FLOAT_EQ(angleerror[0], 35.0f);
  aux[0] = 0;
  aux[11] = 0;
  control();
  EXPECT_EQ(yawangle, 0.0f);
  EXPECT_EQ(rxcopy[0], 1.0f);
}

TEST_F(ControlStep, RateModeEmptiesTheRollAndPitchAngleIntegrators) {
  aierror[0] = 0.3f;
  aierror[1] = -0.2f;
  aierror[2] = 0.1f;
  aux[0] = 1;
  control();
  EXPECT_FLOAT_EQ(aierror[0], 0.3f * 0.8f);  // level mode on the ground: decay only
  aux[0] = 0;
  control();
  EXPECT_EQ(aierror[0], 0.0f);
  EXPECT_EQ(aierror[1], 0.0f);
  EXPECT_EQ(aierror[2], 0.1f);
}

TEST_F(ControlStep, GestureCommands) {
  struct Case {
    int command;
    uint8_t aux4_before, aux5_before;
    uint8_t aux4, aux5;
    int ledcommand;
  } cases[] = {
      {2, 0, 0, 1, 0, 1}, {2, 1, 0, 1, 0, 1}, {1, 1, 1, 0, 1, 1}, {1, 0, 1, 0, 1, 1},
      {4, 0, 0, 0, 1, 1}, {4, 0, 1, 0, 0, 1}, {4, 1, 7, 1, 0, 1}, {3, 1, 1, 1, 1, 0},
  };
  uint32_t t = 3000000;
  for (const Case& c : cases) {
    aux[4] = c.aux4_before;
    aux[5] = c.aux5_before;
    ledcommand = 0;
    lastlooptime = 0;
    int steps_with_effect = 0;
    uint32_t effect_at = 0;
    t = drive_sticks(command_sticks(c.command), t, 1000, [&](size_t, uint32_t, uint32_t now, float roll, float pitch) {
      const int led_before = ledcommand;
      const uint32_t lastlooptime_before = lastlooptime;
      sticks(roll, pitch, 0);
      at(now);
      control();
      if (ledcommand != led_before || lastlooptime != lastlooptime_before) {
        ++steps_with_effect;
        effect_at = now;
      }
      return true;
    });
    const uint32_t reported_at = t - 1000 - 300000 + 101000;  // 0.1 s into the last centre hold
    EXPECT_EQ(steps_with_effect, 1) << c.command;
    EXPECT_EQ(effect_at, reported_at) << c.command;
    EXPECT_EQ(aux[4], c.aux4) << c.command;
    EXPECT_EQ(aux[5], c.aux5) << c.command;
    EXPECT_EQ(ledcommand, c.ledcommand) << c.command;
    if (c.command == 3) {
      // The next loop period counts from the end of the calibration, which
      // takes at least the gyro's 2 s and the accelerometer's 500 readings.
      EXPECT_GE(lastlooptime, reported_at + 2000000u + 500u * 2500u);
    } else {
      EXPECT_EQ(lastlooptime, 0u);
    }
  }
}
