// A flight scenario: what happens around the craft, second by second.
//
// Plain data read from a TOML file (the format is described in
// docs/scenarios.md). Times are seconds of simulated real time from the
// moment the board is first powered. Stick values follow the craft frame:
// roll right, pitch forward (nose down) and yaw right are positive, the
// throttle stick runs 0..1 with its centre 0.5 as idle.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "world/flight_expectations.h"
#include "world/scenario_faults.h"
#include "world/stick_gesture.h"
#include "world/wind.h"

namespace sim {

// A bad scenario file. what() is one line: "FILE:LINE: FIELD: what is wrong"
// ("FILE:LINE: syntax: ..." for text that is not TOML or nests its tables
// deeper than kMaxScenarioNesting, "FILE: cannot be read: ..." for a file
// that cannot be opened).
class ScenarioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The board and its sensors at power-on.
struct CraftStart {
  double battery_charge = 1.0;                     // 0 empty .. 1 full
  std::array<double, 3> gyro_bias_counts{0, 0, 0};  // per sensor axis: X back, Y right, Z up
  std::array<double, 3> accel_bias_counts{0, 0, 0}; // per sensor axis
  uint8_t sensor_identity = 0x68;                  // what the sensor's identity register answers
  uint32_t clock_offset_us = 0;                    // the firmware's microsecond clock starts here
  // A worn cell's internal resistance, ohms; empty: the craft's own cell.
  std::optional<double> battery_resistance_ohm;
  // A bench supply in place of the battery, volts; empty: the battery.
  std::optional<double> supply_v;
  // No physics: the craft rests still and level on the bench.
  bool on_bench = false;
  // The craft's parameter set (world/craft_models.h) and values that replace
  // some of its parameters, by the parameter's name ("motor.resistance_ohm").
  std::string model;  // empty: the default craft
  std::vector<std::pair<std::string, std::vector<double>>> overrides;
};

// A change of the transmitter or its link; a field left empty keeps its value.
struct TransmitterEvent {
  double at = 0;
  std::optional<bool> powered;
  std::optional<double> packet_loss;  // share of packets that never arrive, 0..1
  std::optional<double> corruption;   // share of packets with one bit flipped, 0..1
  std::optional<bool> wrong_checksum; // every packet's checksum wrong
};

struct TransmitterPlan {
  std::optional<double> power_on_s = 0.0;  // empty: never switched on
  std::vector<TransmitterEvent> events;    // in time order
};

// Sets some sticks at `at`. With `ramp` each stick given here moves linearly
// from its value at the previous keyframe that set it; otherwise it steps.
struct StickKeyframe {
  double at = 0;
  std::optional<double> roll, pitch, yaw;  // -1..+1
  std::optional<double> throttle;          // 0..1
  bool ramp = false;
};

// The four switches a Bayang transmitter sends. `level` is the bit its flip
// button sets (the firmware's level mode), `high_rate` its expert setting
// (the high rate set); `headless` and `return_home` are the bits of those
// buttons, which the receiver passes on as aux[2] and aux[3].
struct SwitchKeyframe {
  double at = 0;
  std::optional<bool> level, high_rate, headless, return_home;
};

// While active the pilot works the throttle stick to hold an altitude. The
// target moves from the altitude at `from` towards `altitude_m` at
// `climb_rate_m_s`.
struct AltitudeHoldSegment {
  double from = 0, until = 0;
  double altitude_m = 0;
  double climb_rate_m_s = 0.5;
  // Upside down: the throttle stick mirrored below centre, where the
  // firmware runs the motors reversed.
  bool inverted = false;
};

// A stick gesture made from `at`; already expanded into the stick keyframes.
struct GestureEntry {
  double at = 0;
  StickGesture gesture = StickGesture::calibrate;
};

// A push on the craft: torque in body axes (x left, y back, z up), force in
// world axes (z up), both held for `duration_s`.
struct Disturbance {
  double at = 0, duration_s = 0;
  std::array<double, 3> torque_nm{0, 0, 0};
  std::array<double, 3> force_n{0, 0, 0};
};

struct PowerCycle {
  double at = 0, off_for_s = 0;
};

// A value for one of the firmware's tunable globals (the initialised globals
// declared under [firmware] in world/scenario_keys.cpp): every element of
// it, written at `main`'s entry on every power-on.
struct FirmwareSetting {
  std::string name;  // the firmware's symbol
  std::vector<float> values;
};

// A row of the fault campaign (scenarios/faults/), in words.
struct FaultRowWords {
  std::string group;     // I2C, radio, power and clock, flash, core
  std::string injected;  // what is done to the board
  std::string expected;  // what the firmware must do
  std::string emulated_only;  // why it cannot run on the native engine; empty: it runs on both
};

// What the calibration page holds at the first power-on.
struct CalibrationPageStart {
  enum class Contents {
    record,   // a valid record of the values below
    garbage,  // the record's marker, then NaN, infinite, huge and random words
  };
  Contents contents = Contents::record;
  std::array<double, 3> gyro{0, 0, 0}, accel{0, 0, 0};
  uint32_t saves = 0;
};

struct Scenario {
  std::string name;
  std::string description;
  double duration_s = 0;
  uint32_t seed = 1;
  CraftStart start;
  TransmitterPlan transmitter;
  // The pilot's guess of the motor command that hovers, for the altitude hold.
  // 0.28 is what the default craft (micro3d) needs on a full battery; the
  // crazyflie2 set needs about 0.55.
  double hover_command = 0.28;
  std::vector<StickKeyframe> sticks;      // in time order, gestures merged in
  std::vector<SwitchKeyframe> switches;   // in time order
  std::vector<AltitudeHoldSegment> altitude_hold;
  std::vector<GestureEntry> gestures;
  std::vector<Disturbance> disturbances;
  // The air the craft flies in; none: still air.
  WindSettings wind;
  std::vector<PowerCycle> power_cycles;
  // The firmware's tunable globals set at every power-on, in file order.
  std::vector<FirmwareSetting> firmware;
  // Ends the flight once the blink-code stop has shown its code whole and
  // blinked this long.
  std::optional<double> end_after_blink_s;
  std::optional<CalibrationPageStart> calibration_page;  // empty: erased
  std::optional<FaultRowWords> fault_row;
  // What the flight must show.
  FlightExpectations expect;
  // The faults injected, in file order (those of the transmitter's link are
  // also in `transmitter.events`).
  std::vector<FaultEntry> faults;
  // What the file asks for that cannot work as written, one line each:
  // "FILE:LINE: FIELD: what happens instead". The flight still flies.
  std::vector<std::string> warnings;
};

// The firmware calibrates its gyro after each power-on (its LEDs alternate
// meanwhile) and reads no packets until it is done, about 2.3 s in.
constexpr double kGyroCalibrationEnds_s = 2.5;
// Within this distance of centre the throttle stick leaves the motors idle.
constexpr double kIdleThrottleBand = 0.1;

// A value put in place of the file's own, by its place in the file:
// "craft.battery_charge", "firmware.pidkp[2]", "sticks[3].roll" (entries and
// elements counted from 1, as in the reader's messages); see
// world/scenario_overrides.h.
struct ScenarioOverride {
  std::string path;
  std::string value;  // a TOML value: 0.5, [1, 2, 3], "off", true
};

// A scenario file's text as it is; throws ScenarioError when it cannot be
// read ("FILE: cannot be read: REASON").
std::string scenario_text(const std::string& path);
// Reads and checks a scenario file, with values put in place of the file's
// own (world/scenario_overrides.h); throws ScenarioError.
Scenario load_scenario(const std::string& path, const std::vector<ScenarioOverride>& overrides = {});
// The same from text; `name_for_errors` stands for the file in messages and
// gives the default scenario name (its file name without folder and ".toml").
Scenario parse_scenario(const std::string& text, const std::string& name_for_errors,
                        const std::vector<ScenarioOverride>& overrides = {});

}  // namespace sim
