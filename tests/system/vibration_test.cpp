// Rotor vibration in hover: the spectrum of the motion sensor's gyro output
// (after its own low-pass, before the firmware's filter) shows the rotor
// frequency, and the firmware's gyro filter takes it down. The figures are
// printed: the vibration at the sensor's input, at its output, and in the
// firmware's gyro, per axis.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

#include "flight_fixture.h"
#include "world/craft.h"
#include "world/craft_frame.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = 180 / kPi;

// Amplitude of the component at `hz` of `samples` taken every `dt` seconds
// (a Hann-windowed single-bin transform, scaled to the sinusoid's amplitude).
double amplitude_at(const std::vector<double>& samples, double dt, double hz) {
  std::complex<double> sum = 0;
  double window_sum = 0;
  const size_t n = samples.size();
  for (size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * kPi * static_cast<double>(i) / static_cast<double>(n - 1));
    sum += w * samples[i] * std::polar(1.0, -2 * kPi * hz * dt * static_cast<double>(i));
    window_sum += w;
  }
  return 2 * std::abs(sum) / window_sum;
}

// The frequency with the largest component between `from` and `to` Hz, in 1 Hz steps.
double peak_between(const std::vector<double>& samples, double dt, double from, double to) {
  double best = from, best_amplitude = -1;
  for (double hz = from; hz <= to; hz += 1) {
    const double a = amplitude_at(samples, dt, hz);
    if (a > best_amplitude) {
      best_amplitude = a;
      best = hz;
    }
  }
  return best;
}

TEST(Vibration, TheGyroShowsTheRotorPeakAndTheFirmwaresFilterTakesItDown) {
  sim::FlightSetup setup;
  setup.scenario = shipped_scenario("hover");
  sim::FlightRecord r = sim::fly(setup);

  // Two seconds of steady hover, before the knock at 12 s.
  std::array<std::vector<double>, 3> sensor, firmware;
  double duty = 0, volts = 0;
  int count = 0;
  for (const sim::LogRow& row : r.rows) {
    if (row.t_s < 9.5 || row.t_s >= 11.5) continue;
    for (size_t axis = 0; axis < 3; ++axis) {
      sensor[axis].push_back(row.sensor_gyro[axis] * kDeg);
      firmware[axis].push_back(row.gyro[axis] * kDeg);
    }
    duty += row.motor_duty[0];
    volts += row.battery_v;
    ++count;
  }
  ASSERT_GT(count, 1900);
  duty /= count;
  volts /= count;

  // Where the rotors turn at that duty and voltage, and what the vibration is
  // at the sensor's input (the craft's own model sampled at 8 kHz, at its
  // own peak: a rotor at the mean duty turns a little slower than the
  // fastest of the four in flight).
  const sim::CraftParameters params = sim::default_craft();
  sim::Craft bench(params);
  sim::RigidBodyState high;
  high.position.z() = 10;
  bench.set_state(high);
  std::array<sim::MotorDrive, 4> drives;
  drives.fill({duty, sim::MotorDrive::upright});
  for (int i = 0; i < 2000; ++i) {
    bench.step(0.00025, drives);
    bench.set_state(high);  // held in place: only the rotors move
  }
  const double rotor_hz = std::fabs(bench.motor(0).speed()) / (2 * kPi);
  std::array<std::vector<double>, 3> input;
  for (int i = 0; i < 8000; ++i) {
    bench.step(0.000125, drives);
    bench.set_state(high);
    const std::array<double, 3> rates = sim::firmware_rates(bench.vibration(bench.time_s()).rate);
    for (size_t axis = 0; axis < 3; ++axis) input[axis].push_back(rates[axis] * kDeg);
  }

  std::printf("  hover: duty %.3f at %.2f V, rotors at about %.0f Hz (%.0f rpm)\n", duty, volts, rotor_hz, rotor_hz * 60);
  std::printf("  %-6s %9s %14s %16s %15s %12s\n", "axis", "peak Hz", "input deg/s", "sensor deg/s", "firmware deg/s",
              "firmware dB");
  const char* names[3] = {"roll", "pitch", "yaw"};
  for (size_t axis = 0; axis < 3; ++axis) {
    // The rotors differ a little in speed; the peak is near the rotor frequency.
    const double peak = peak_between(sensor[axis], 0.001, rotor_hz * 0.8, std::min(rotor_hz * 1.25, 499.0));
    const double at_input =
        amplitude_at(input[axis], 0.000125, peak_between(input[axis], 0.000125, rotor_hz * 0.8, rotor_hz * 1.25));
    const double at_sensor = amplitude_at(sensor[axis], 0.001, peak);
    const double at_firmware = amplitude_at(firmware[axis], 0.001, peak);
    // The floor: the median amplitude of the band 60..140 Hz, away from the rotors.
    std::vector<double> floor;
    for (double hz = 60; hz <= 140; hz += 1) floor.push_back(amplitude_at(sensor[axis], 0.001, hz));
    std::nth_element(floor.begin(), floor.begin() + static_cast<long>(floor.size() / 2), floor.end());
    const double noise = floor[floor.size() / 2];
    std::printf("  %-6s %9.0f %14.3f %16.4f %15.5f %12.1f   (sensor floor %.4f deg/s)\n", names[axis], peak, at_input,
                at_sensor, at_firmware, 20 * std::log10(at_firmware / at_sensor), noise);
    EXPECT_GT(at_sensor, 5 * noise) << names[axis] << ": the rotor peak stands out of the sensor's output";
    EXPECT_LT(at_sensor, at_input) << names[axis] << ": the sensor's low-pass takes it down first";
    EXPECT_LT(at_firmware, 0.3 * at_sensor) << names[axis] << ": the firmware's filter takes it further down";
  }
}

}  // namespace
