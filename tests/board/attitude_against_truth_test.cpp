// The attitude estimator on the board, fed by the motion sensor of a craft
// that is tilted and turned by a script, checked against the true attitude
// every millisecond: both directions of roll, pitch and yaw, a stored
// accelerometer offset, and an accelerometer disturbed by vibration or by
// a load it cannot fuse.
#include <Eigen/Dense>
#include <cmath>
#include <string>
#include <vector>

#include "imu.h"
#include "sensing_fixture.h"

namespace {

constexpr double kDeg = M_PI / 180;

// A motion of constant body rates, one segment after another. The rates are
// the firmware's roll, pitch and yaw (right, nose down, right; rad/s); the
// sensor turns them into its own axes (X back, Y right, Z up): all three negated.
struct Segment {
  double seconds;
  Eigen::Vector3d rate;  // roll, pitch, yaw
  double load = 1.0;     // the accelerometer's reading as a multiple of gravity
};

class ScriptedAttitude : public sim::MotionSource {
 public:
  ScriptedAttitude(std::vector<Segment> segments, double vibration_g) : segments_(std::move(segments)), vibration_g_(vibration_g) {}

  // Gravity's reaction in the sensor's axes (unit length) at `seconds`.
  Eigen::Vector3d up(double seconds) const {
    Eigen::Matrix3d r = Eigen::Matrix3d::Identity();  // sensor to world
    double t = 0;
    for (const Segment& s : segments_) {
      const double d = std::min(s.seconds, std::max(0.0, seconds - t));
      const Eigen::Vector3d w = -s.rate;  // in the sensor's axes
      if (w.norm() > 0 && d > 0) r = r * Eigen::AngleAxisd(w.norm() * d, w.normalized()).toRotationMatrix();
      t += s.seconds;
    }
    return r.transpose() * Eigen::Vector3d(0, 0, 1);
  }
  // At rest once the script has run out.
  Segment segment_at(double seconds) const {
    double t = 0;
    for (const Segment& s : segments_) {
      t += s.seconds;
      if (seconds < t) return s;
    }
    return Segment{0, Eigen::Vector3d::Zero()};
  }
  double duration() const {
    double t = 0;
    for (const Segment& s : segments_) t += s.seconds;
    return t;
  }

  sim::MotionSample sample(double seconds) override {
    sim::MotionSample m;
    const Segment s = segment_at(seconds);
    const Eigen::Vector3d w = -s.rate;
    const Eigen::Vector3d u = up(seconds) * s.load;
    // Rotor vibration, across the frame at 140 Hz.
    const double v = vibration_g_ * std::sin(2 * M_PI * 140 * seconds);
    m.rate_rad_s = {w.x(), w.y(), w.z()};
    m.specific_force_g = {u.x() + v, u.y() - v, u.z()};
    return m;
  }

 private:
  std::vector<Segment> segments_;
  double vibration_g_;
};

// Roll and pitch as the estimator defines them, from gravity in the sensor's
// axes: the board's (left, back, up) is (-Y, X, Z).
double true_roll(const Eigen::Vector3d& u) { return std::atan2(-u.y(), u.z()) / kDeg; }
double true_pitch(const Eigen::Vector3d& u) { return std::atan2(u.x(), u.z()) / kDeg; }

class AttitudeAgainstTruth : public SensingFixture {};

}  // namespace

TEST_F(AttitudeAgainstTruth, TiltedAndTurnedTheEstimateFollowsTheCraft) {
  const double r = 60 * kDeg, y = 90 * kDeg;  // rad/s
  const Eigen::Vector3d still(0, 0, 0);
  struct Case {
    std::string name;
    std::vector<Segment> script;
    bool offset_stored;
    double vibration_g;
  };
  // The sensor's low-pass and the gyro filter lag the truth by some 6 ms,
  // 0.4 degrees at 60 degrees per second, 0.6 at worst in these flights;
  // a stored offset left out or taken twice is 3.4 or 6.8 degrees.
  const double tolerance_deg = 0.8;
  // Each script starts from 6 s at rest, level, while start-up's seeding and then the fusion settle.
  auto after_rest = [&](std::vector<Segment> moves) {
    moves.insert(moves.begin(), Segment{6.0, still});
    return moves;
  };
  const std::vector<Case> cases = {
      {"roll right, then left",
       after_rest({{0.5, {r, 0, 0}}, {0.5, still}, {1.0, {-r, 0, 0}}, {0.5, still}}), false, 0},
      {"pitch nose down, then up",
       after_rest({{0.5, {0, r, 0}}, {0.5, still}, {1.0, {0, -r, 0}}, {0.5, still}}), false, 0},
      {"rolled right, yaw right then left",
       after_rest({{0.5, {r, 0, 0}}, {1.0, {0, 0, y}}, {2.0, {0, 0, -y}}}), false, 0},
      {"pitched up, yaw left then right",
       after_rest({{0.5, {0, -r, 0}}, {1.0, {0, 0, -y}}, {2.0, {0, 0, y}}}), false, 0},
      // A load the accelerometer gate turns away (1.5 g): the turn on the gyro alone.
      {"rolled left, yaw under load",
       after_rest({{0.5, {-r, 0, 0}, 1.5}, {1.0, {0, 0, y}, 1.5}, {1.0, {0, 0, -y}, 1.5}, {0.5, {0, r, 0}, 1.5}}), false, 0},
      {"offset stored: roll and pitch both ways",
       after_rest({{0.5, {r, 0, 0}}, {1.0, {-r, 0, 0}}, {0.5, {r, r, 0}}, {1.0, {0, -r, 0}}, {1.0, still}}), true, 0},
      {"offset stored, vibration: rolled, yaw both ways",
       after_rest({{0.5, {r, 0, 0}}, {1.0, {0, 0, y}}, {2.0, {0, 0, -y}}, {1.0, still}}), true, 0.4},
  };
  // Sensor X, Y, Z offsets; stored in the axes of accel: (-Y, X, Z).
  const std::array<double, 3> bias = {120, -90, 60};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Board b;
    sim::NativePort p(b);
    ScriptedAttitude motion(c.script, c.vibration_g);
    b.motion_sensor.set_motion(&motion);
    b.motion_sensor.set_noise(0, 0);
    b.motion_sensor.set_accel_bias(c.offset_stored ? bias : std::array<double, 3>{0, 0, 0});
    clk_init();
    gpio_init();
    time_init();
    i2c_init();
    sixaxis_init();
    GEstG[0] = GEstG[1] = 0;
    GEstG[2] = 2048;
    gptimer = 0;
    for (float& g : gyrocal) g = 0;
    accelcal[0] = c.offset_stored ? static_cast<float>(-bias[1]) : 0.0f;
    accelcal[1] = c.offset_stored ? static_cast<float>(bias[0]) : 0.0f;
    accelcal[2] = c.offset_stored ? static_cast<float>(bias[2]) : 0.0f;
    imu_init();
    const uint64_t start = b.clock.now();
    double worst = 0, worst_at = 0;
    for (int ms = 0; sim::to_seconds(b.clock.now()) < motion.duration(); ++ms) {
      b.clock.advance_to(start + sim::milliseconds(ms));
      sixaxis_read();
      imu_calc();
      const double t = sim::to_seconds(b.clock.now());
      if (t < 6.0) continue;
      const Eigen::Vector3d u = motion.up(t);
      const double e = std::max(std::fabs(attitude[0] - true_roll(u)), std::fabs(attitude[1] - true_pitch(u)));
      if (e > worst) {
        worst = e;
        worst_at = t;
      }
    }
    EXPECT_LT(worst, tolerance_deg) << c.name << ": worst at " << worst_at << " s";
  }
  host_port_attach(&port);
}

// A craft at rest, tilted, whose estimate starts level: the estimate comes
// round with the 2 s time constant of the pull towards the accelerometer.
TEST_F(AttitudeAgainstTruth, ALevelEstimateOfATiltedCraftComesRoundInTwoSeconds) {
  struct Case {
    double roll, pitch;  // degrees
  };
  for (const Case c : {Case{20, 0}, Case{0, -20}, Case{-15, 15}}) {
    SCOPED_TRACE(std::to_string(c.roll) + " " + std::to_string(c.pitch));
    sim::Board b;
    sim::NativePort p(b);
    ScriptedMotion motion([&](double) { return tilted(c.roll * kDeg, c.pitch * kDeg); });
    b.motion_sensor.set_motion(&motion);
    b.motion_sensor.set_noise(0, 0);
    clk_init();
    gpio_init();
    time_init();
    i2c_init();
    sixaxis_init();
    b.clock.advance(sim::milliseconds(100));
    sixaxis_read();
    // The accelerometer's direction, in the axes of accel, scaled to 1 g.
    Eigen::Vector3d a(accel[0], accel[1], accel[2]);
    a *= 2048 / a.norm();
    GEstG[0] = GEstG[1] = 0;
    GEstG[2] = 2048;
    gptimer = gettime();
    const uint64_t start = b.clock.now();
    for (int ms = 1; ms <= 6000; ++ms) {
      b.clock.advance_to(start + sim::milliseconds(ms));
      sixaxis_read();
      imu_calc();
      if (ms % 1000 != 0) continue;
      // The level estimate's share left after t seconds: e^(-t / 2).
      const double left = std::exp(-ms / 1000.0 / 2.0);
      const Eigen::Vector3d e = a + (Eigen::Vector3d(0, 0, 2048) - a) * left;
      EXPECT_NEAR(attitude[0], std::atan2(e.x(), e.z()) / kDeg, 0.3) << ms << " ms";
      EXPECT_NEAR(attitude[1], std::atan2(e.y(), e.z()) / kDeg, 0.3) << ms << " ms";
    }
  }
  host_port_attach(&port);
}
