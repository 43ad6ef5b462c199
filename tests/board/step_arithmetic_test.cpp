// The control step, the estimator and the sensor scaling on the board give
// the bits of their formulas taken left to right: the setpoints of both modes
// and rate sets, the mix of throttle and corrections (seen in the mean motor
// command), the estimator's rotation, scaling and fusion, and the gyro's
// offset and unit conversion. Each check shows its cases give the named
// regroupings away.
#include <cmath>
#include <vector>

#include "angle_pid.h"
#include "control.h"
#include "drv_pwm.h"
#include "filter.h"
#include "float_forms.h"
#include "imu.h"
#include "main.h"
#include "motor_board.h"
#include "pid.h"
#include "rx_bayang_protocol.h"
#include "sensing_fixture.h"
#include "sixaxis.h"
#include "util.h"

namespace {

constexpr float kDegToRad = 0.0174532924f;


class StepArithmetic : public MotorBoard {};

// One control step's inputs and what the firmware left behind.
struct Step {
  int level, high;
  float rx[4], gyro[3];
  float last[4], before[4];  // the smoothing histories before the step
  // After the step:
  float attitude[2], apid[2], pid[3], error[3], angleerror[2], thrsum;
};

}  // namespace

TEST_F(StepArithmetic, SetpointsAndMixOfBothModesAndRateSets) {
  CaseMaker make(21);
  std::vector<Step> steps;
  uint32_t now = firmware_at_;
  for (int i = 0; i < 800; ++i) {
    Step s{};
    s.level = i % 2;
    s.high = (i / 2) % 2;
    for (int a = 0; a < 3; ++a) {
      s.rx[a] = make.uniform(-1, 1);
      s.gyro[a] = make.uniform(-3, 3);
    }
    s.rx[3] = make.uniform(0.7f, 0.99f);  // running, upright
    // Armed, the motors turning the upright way, the link up.
    throttlesafe_3d = 1;
    failsafe = 0;
    stage = 5;
    pwmdir = 0;
    aux[0] = static_cast<uint8_t>(s.level);
    aux[1] = static_cast<uint8_t>(s.high);
    for (int a = 0; a < 4; ++a) rx[a] = s.rx[a];
    for (int a = 0; a < 3; ++a) gyro[a] = s.gyro[a];
    // A tilted estimate and nothing to fuse, so the level mode has an attitude to work on.
    GEstG[0] = make.uniform(-900, 900);
    GEstG[1] = make.uniform(-900, 900);
    GEstG[2] = 1800;
    accel[0] = accel[1] = accel[2] = 0;
    for (int m = 0; m < 4; ++m) {
      s.last[m] = hann_lastsample[m];
      s.before[m] = hann_lastsample2[m];
    }
    now += 1000;
    at(now);
    control();
    for (int a = 0; a < 2; ++a) {
      s.attitude[a] = attitude[a];
      s.apid[a] = apidoutput[a];
      s.angleerror[a] = angleerror[a];
    }
    for (int a = 0; a < 3; ++a) {
      s.pid[a] = pidoutput[a];
      s.error[a] = error[a];
    }
    s.thrsum = thrsum;
    steps.push_back(s);
  }

  // Rate errors of every axis of every step, then the level mode's angle errors.
  enum Form { kLeftToRight, kRateConstantsFirst, kMultiplierFirst, kLevelScaleFirst };
  auto setpoints = [&](Form form) {
    std::vector<float> out;
    for (const Step& s : steps) {
      const float rm = s.high ? 2.0f : 1.0f, rmy = s.high ? 3.3f : 1.0f;
      for (int a = 0; a < 3; ++a) {
        const float m = a == 2 ? rmy : rm;
        float e;
        if (s.level && a < 2) {
          e = form == kLevelScaleFirst ? s.apid[a] * (360.0f * kDegToRad) - s.gyro[a]
                                       : s.apid[a] * 360.0f * kDegToRad - s.gyro[a];
        } else {
          e = form == kRateConstantsFirst ? s.rx[a] * (180.0f * kDegToRad) * m - s.gyro[a]
              : form == kMultiplierFirst  ? s.rx[a] * m * 180.0f * kDegToRad - s.gyro[a]
                                          : s.rx[a] * 180.0f * kDegToRad * m - s.gyro[a];
        }
        out.push_back(e);
      }
    }
    for (const Step& s : steps) {
      if (!s.level) continue;
      const float maxangle = s.high ? 55.0f : 35.0f;
      for (int a = 0; a < 2; ++a) out.push_back(s.rx[a] * maxangle - s.attitude[a]);
    }
    return out;
  };
  std::vector<float> firmware;
  for (const Step& s : steps) firmware.insert(firmware.end(), s.error, s.error + 3);
  for (const Step& s : steps) {
    if (s.level) firmware.insert(firmware.end(), s.angleerror, s.angleerror + 2);
  }
  const std::vector<float> ltr = setpoints(kLeftToRight), a = setpoints(kRateConstantsFirst),
                           b = setpoints(kMultiplierFirst), c = setpoints(kLevelScaleFirst);
  expect_left_to_right<Position>(positions(firmware.size()), recorded(firmware), {"stick * 180 * deg * multiplier - gyro", recorded(ltr)},
                              {{"stick * (180 * deg) * multiplier", recorded(a)},
                               {"stick * multiplier * 180 * deg", recorded(b)},
                               {"angle PID * (360 * deg)", recorded(c)}});

  // The mean motor command: throttle and the three corrections mixed, smoothed, limited and averaged.
  enum Mix { kMixLeftToRight, kCorrectionsFirst, kPairs, kMeanBackwards };
  auto mean = [&](Mix form) {
    std::vector<float> out;
    for (const Step& s : steps) {
      float t = mapf(s.rx[3], 0, 1, -1, 1);
      limitf(&t, 1.0f);
      t = mapf(std::fabs(t), 0.2f, 1.0f, 0, 1.0f);
      const float p0 = s.pid[0], p1 = s.pid[1], p2 = s.pid[2];
      const float sign[4][3] = {{1, -1, -1}, {1, 1, 1}, {-1, -1, 1}, {-1, 1, -1}};
      float mix[4];
      for (int m = 0; m < 4; ++m) {
        const float r = sign[m][0] * p0, p = sign[m][1] * p1, y = sign[m][2] * p2;
        mix[m] = form == kCorrectionsFirst ? t + (r + p + y) : form == kPairs ? (t + r) + (p + y) : t + r + p + y;
        mix[m] = mix[m] * 0.25f + s.last[m] * 0.5f + s.before[m] * 0.25f;
        mix[m] = mix[m] < 0 ? 0 : mix[m] > 1 ? 1 : mix[m];
      }
      float sum = 0;
      if (form == kMeanBackwards) {
        for (int m = 3; m >= 0; --m) sum += mix[m];
      } else {
        for (float v : mix) sum += v;
      }
      out.push_back(sum * 0.25f);
    }
    return out;
  };
  std::vector<float> thrsums;
  for (const Step& s : steps) thrsums.push_back(s.thrsum);
  const std::vector<float> mltr = mean(kMixLeftToRight), ma = mean(kCorrectionsFirst), mb = mean(kPairs),
                           mc = mean(kMeanBackwards);
  expect_left_to_right<Position>(positions(thrsums.size()), recorded(thrsums), {"t + p0 - p1 - p2 and the sum in motor order", recorded(mltr)},
                              {{"t + (p0 - p1 - p2)", recorded(ma)}, {"(t + p0) - (p1 + p2)", recorded(mb)},
                               {"the mean summed from motor 3", recorded(mc)}});
}

namespace {

class EstimatorArithmetic : public SensingFixture {};

struct Update {
  float est[3], gyro[3], accel[3], accelcal[3];
  uint32_t step_us;
  // After the update:
  float gest[3], scaled[3], attitude[2];
};

}  // namespace

TEST_F(EstimatorArithmetic, RotationScalingAndFusionInGate) {
  CaseMaker make(22);
  std::vector<Update> updates;
  uint32_t now = 2000000;
  for (int i = 0; i < 600; ++i) {
    Update u{};
    // An estimate about 1 g long pointing anywhere above the horizon, an
    // accelerometer inside the gate, a stored offset, a loop's time step.
    const float roll = make.uniform(-1.2f, 1.2f), pitch = make.uniform(-1.2f, 1.2f);
    const float len = make.uniform(2000, 2100), g = make.uniform(0.8f, 1.2f) * 2048;
    u.est[0] = len * std::sin(roll);
    u.est[1] = len * std::sin(pitch) * std::cos(roll);
    u.est[2] = len * std::cos(pitch) * std::cos(roll);
    for (int a = 0; a < 3; ++a) {
      u.gyro[a] = make.uniform(-6, 6);
      u.accelcal[a] = make.uniform(-200, 200);
      u.accel[a] = u.est[a] / len * g + u.accelcal[a] + make.uniform(-100, 100);
    }
    u.step_us = static_cast<uint32_t>(make.integer(700, 1500));
    for (int a = 0; a < 3; ++a) {
      GEstG[a] = u.est[a];
      gyro[a] = u.gyro[a];
      accel[a] = u.accel[a];
      accelcal[a] = u.accelcal[a];
    }
    gptimer = now;
    now += u.step_us;
    set_firmware_clock(now);
    imu_calc();
    for (int a = 0; a < 3; ++a) {
      u.gest[a] = GEstG[a];
      u.scaled[a] = accel[a];
    }
    u.attitude[0] = attitude[0];
    u.attitude[1] = attitude[1];
    updates.push_back(u);
  }

  // (accel * normal / magnitude rounds as the written form does: normal is a power of two.)
  enum Form { kLeftToRight, kPairOrderSwapped, kScaleInverted, kAngleFirst };
  // Per update: the estimate, the scaled accelerometer and both angles.
  auto run = [&](Form form) {
    std::vector<float> out;
    for (const Update& u : updates) {
      float e[3] = {u.est[0], u.est[1], u.est[2]}, acc[3];
      const float dt = static_cast<float>(u.step_us) * 1e-6f;
      for (int a = 0; a < 3; ++a) acc[a] = u.accel[a] - u.accelcal[a];
      float d = u.gyro[0] * dt;
      if (form == kPairOrderSwapped) {
        e[0] = e[0] + d * e[2];
        e[2] = e[2] - d * e[0];
      } else if (form == kAngleFirst) {
        e[2] = e[2] - d * e[0];
        e[0] = e[0] + u.gyro[0] * (dt * e[2]);
      } else {
        e[2] = e[2] - d * e[0];
        e[0] = e[0] + d * e[2];
      }
      d = u.gyro[1] * dt;
      e[1] = e[1] + d * e[2];
      e[2] = e[2] - d * e[1];
      d = u.gyro[2] * dt;
      e[0] = e[0] - d * e[1];
      e[1] = e[1] + d * e[0];
      const float mag = calcmagnitude(acc);
      for (float& v : acc) {
        v = form == kScaleInverted ? v * (2048.0f / mag) : v / (mag / 2048.0f);
      }
      const float coeff = lpfcalc(dt, 2.0f);
      for (int a = 0; a < 3; ++a) lpf(&e[a], acc[a], coeff);
      out.insert(out.end(), e, e + 3);
      out.insert(out.end(), acc, acc + 3);
      out.push_back(atan2approx(e[0], e[2]));
      out.push_back(atan2approx(e[1], e[2]));
    }
    return out;
  };
  std::vector<float> firmware;
  for (const Update& u : updates) {
    firmware.insert(firmware.end(), u.gest, u.gest + 3);
    firmware.insert(firmware.end(), u.scaled, u.scaled + 3);
    firmware.insert(firmware.end(), u.attitude, u.attitude + 2);
  }
  const std::vector<float> ltr = run(kLeftToRight), a = run(kPairOrderSwapped), c = run(kScaleInverted),
                           d = run(kAngleFirst);
  expect_left_to_right<Position>(positions(firmware.size()), recorded(firmware), {"the estimator's update as written", recorded(ltr)},
                              {{"a rotation pair's updates in the other order", recorded(a)},
                               {"accel * (normal / magnitude)", recorded(c)},
                               {"gyro * (dt * component)", recorded(d)}});
}

TEST_F(EstimatorArithmetic, GyroOffsetAndUnitsBeforeTheFilter) {
  // Rates on every axis, and an offset of another value at each read.
  ScriptedMotion motion([](double) {
    sim::MotionSample m;
    m.rate_rad_s = {1.3, -2.1, 0.7};
    return m;
  });
  board.motion_sensor.set_motion(&motion);
  board.motion_sensor.set_noise(0, 0);
  sensor_up();
  auto raw = [&](int reg) {
    int v = board.motion_sensor.register_value(static_cast<uint8_t>(reg)) * 256 +
            board.motion_sensor.register_value(static_cast<uint8_t>(reg + 1));
    return static_cast<float>(v > 32767 ? v - 65536 : v);
  };
  CaseMaker make(23);
  std::vector<std::array<float, 3>> counts;
  std::vector<std::array<float, 3>> offsets;
  std::vector<float> firmware;
  for (int i = 0; i < 400; ++i) {
    std::array<float, 3> cal{};
    for (float& c : cal) c = make.uniform(-300, 300);
    offsets.push_back(cal);
    for (int a = 0; a < 3; ++a) gyrocal[a] = cal[a];
    sixaxis_read();
    firmware.insert(firmware.end(), gyro, gyro + 3);
    // What that read found, in sensor order Y, X, Z as the offsets and the filters are indexed.
    counts.push_back({raw(0x45), raw(0x43), raw(0x47)});
    board.clock.advance(sim::milliseconds(1));
  }
  enum Form { kLeftToRight, kOneFactor, kOffsetScaledApart };
  auto run = [&](Form form) {
    FilterBeLp2 filters[3];
    std::vector<float> out;
    for (size_t i = 0; i < offsets.size(); ++i) {
      const auto& cal = offsets[i];
      const auto& raw = counts[i];
      float y[3];
      for (int a = 0; a < 3; ++a) {
        float g = form == kOneFactor           ? (raw[a] - cal[a]) * (0.06103515625f * kDegToRad)
                  : form == kOffsetScaledApart ? (raw[a] * 0.06103515625f - cal[a] * 0.06103515625f) * kDegToRad
                                               : (raw[a] - cal[a]) * 0.06103515625f * kDegToRad;
        y[a] = filters[a].step(g);
      }
      out.push_back(-y[1]);
      out.push_back(-y[0]);
      out.push_back(-y[2]);
    }
    return out;
  };
  const std::vector<float> ltr = run(kLeftToRight), a = run(kOneFactor), b = run(kOffsetScaledApart);
  expect_left_to_right<Position>(positions(firmware.size()), recorded(firmware), {"(raw - offset) * 0.0610 * deg", recorded(ltr)},
                              {{"(raw - offset) * (0.0610 * deg)", recorded(a)}, {"raw * 0.0610 - offset * 0.0610", recorded(b)}});
}

// Outside the gate the small-angle rotation alone moves the estimate, and
// about one update in twenty restores its length to 1 g (the draw of the
// unseeded generator); on the others it is left as rotated.
TEST_F(EstimatorArithmetic, OutsideTheGateAboutOneUpdateInTwentyRestoresTheLength) {
  CaseMaker make(24);
  int restored = 0, rotated = 0;
  uint32_t now = 2000000;
  const int updates = 2000;
  for (int i = 0; i < updates; ++i) {
    GEstG[0] = make.uniform(-600, 600);
    GEstG[1] = make.uniform(-600, 600);
    GEstG[2] = 2100;  // longer than 1 g
    for (float& g : gyro) g = make.uniform(-3, 3);
    accel[0] = accel[1] = 0;
    accel[2] = make.chance(0.5) ? 0.0f : 3000.0f;  // free fall, or a 1.5 g load
    gptimer = now;
    now += 1000;
    set_firmware_clock(now);
    const float before = calcmagnitude(GEstG);
    imu_calc();
    const float after = calcmagnitude(GEstG);
    if (std::fabs(after - 2048) < 0.01f) {
      ++restored;
    } else if (std::fabs(after - before) < 0.1f) {
      ++rotated;
    }
  }
  EXPECT_EQ(restored + rotated, updates);
  EXPECT_GT(restored, updates / 20 / 2);
  EXPECT_LT(restored, updates / 20 * 2);
}
