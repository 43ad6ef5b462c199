// Live flights from a virtual SDL joystick: the pilot's script moves its
// axes and presses its buttons at moments of the flight's own time (the
// newest row the flight has shown), and the flight runs faster than real
// time. The gamepad is read in this process, as fly --live reads it; on the
// native engine the power-on runs in a process of its own and the sticks
// cross into it.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "flight/flight.h"
#include "flight/flight_queries.h"
#include "flight/live_scenario.h"
#include "input/live_session.h"
#include "input/live_view_feed.h"
#include "report/live_view_server.h"
#include "report/replay_page.h"
#include "world/scenario.h"

namespace {

const std::string kScenario = std::string(NANOQUAD_SOURCE_DIR) + "/tests/scenarios/live-short.toml";
// Times real time: a 12 s flight in a little over a second.
constexpr double kSpeed = 10;

// The default mapping's axes and buttons (input/stick_mapping.h).
constexpr int kThrottleAxis = 1, kPitchAxis = 4, kTransmitterButton = 7, kLevelButton = 0;

// A throttle stick position as the default mapping's raw reading (up reads negative).
int16_t throttle_raw(double throttle) { return static_cast<int16_t>(-(throttle - 0.5) * 2 * 32767); }

// A gamepad SDL makes in software, plugged in and out at will.
class VirtualGamepad {
 public:
  VirtualGamepad() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) ADD_FAILURE() << SDL_GetError();
    plug_in();
  }
  ~VirtualGamepad() {
    unplug();
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  }
  VirtualGamepad(const VirtualGamepad&) = delete;
  VirtualGamepad& operator=(const VirtualGamepad&) = delete;

  void plug_in() {
    index_ = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 8, 0);
    ASSERT_GE(index_, 0) << SDL_GetError();
    joystick_ = SDL_JoystickOpen(index_);
    ASSERT_NE(joystick_, nullptr) << SDL_GetError();
    for (int a = 0; a < 6; ++a) SDL_JoystickSetVirtualAxis(joystick_, a, 0);
  }
  void unplug() {
    if (!joystick_) return;
    SDL_JoystickClose(joystick_);
    SDL_JoystickDetachVirtual(index_);
    joystick_ = nullptr;
  }
  void axis(int a, int16_t value) const { SDL_JoystickSetVirtualAxis(joystick_, a, value); }
  void button(int b, bool down) const { SDL_JoystickSetVirtualButton(joystick_, b, down ? 1 : 0); }

 private:
  int index_ = -1;
  SDL_Joystick* joystick_ = nullptr;
};

// What the pilot does, each at a moment of flight time, in order.
struct Step {
  double at;
  std::function<void(VirtualGamepad&)> act;
};

std::vector<Step> press(double at, int button) {
  return {{at, [button](VirtualGamepad& g) { g.button(button, true); }},
          {at + 0.1, [button](VirtualGamepad& g) { g.button(button, false); }}};
}
// The pitch stick at `value` (the default mapping reads forward negative).
Step pitch(double at, double value) {
  return {at, [value](VirtualGamepad& g) { g.axis(kPitchAxis, static_cast<int16_t>(-value * 32767)); }};
}
Step throttle(double at, double value) {
  return {at, [value](VirtualGamepad& g) { g.axis(kThrottleAxis, throttle_raw(value)); }};
}

// Level mode, the transmitter on once the craft listens, a climb, a slow
// descent, and the throttle back to idle on the ground.
std::vector<Step> take_off_and_land() {
  std::vector<Step> s;
  for (std::vector<Step> p : {press(0.5, kLevelButton), press(2.6, kTransmitterButton)}) s.insert(s.end(), p.begin(), p.end());
  s.push_back(throttle(5.0, 0.75));
  s.push_back(throttle(5.8, 0.70));
  s.push_back(throttle(8.0, 0.71));
  s.push_back(throttle(11.0, 0.5));
  return s;
}

class LiveFlight : public ::testing::Test {
 protected:
  // Flies the scenario with the pilot's script on the virtual gamepad.
  // `watcher`: another listener to the flight (a live view).
  sim::FlightRecord fly_live(sim::EngineKind engine, std::vector<Step> script, double speed = kSpeed,
                             std::optional<sim::LiveListener> watcher = std::nullopt) {
    std::stable_sort(script.begin(), script.end(), [](const Step& a, const Step& b) { return a.at < b.at; });
    sim::LiveSession session(sim::default_stick_mapping(), -1, nullptr);
    if (watcher) session.add_listener(*watcher);
    double shown_t = -1;
    size_t next = 0;
    session.add_listener({[&shown_t](const sim::LogRow& row) { shown_t = row.t_s; }, nullptr});
    sim::FlightSetup setup;
    setup.scenario = scenario;
    setup.engine = engine;
    setup.image_path = std::string(CHIP_IMAGE_DIR) + "/firmware.elf";
    setup.live = session.pilot(speed);
    auto read_gamepad = setup.live->controls;
    setup.live->controls = [&, read_gamepad] {
      for (; next < script.size() && script[next].at <= shown_t; ++next) script[next].act(gamepad);
      return read_gamepad();
    };
    sim::FlightRecord record = sim::fly(setup);
    EXPECT_EQ(next, script.size()) << "the flight ended before the pilot's script";
    return record;
  }

  sim::Scenario scenario = sim::load_scenario(kScenario);
  VirtualGamepad gamepad;
};

double highest(const sim::FlightRecord& r) {
  double h = 0;
  for (const sim::LogRow& row : r.rows) h = std::max(h, row.altitude_m);
  return h;
}

// The first moment from `after_s` on at which the pilot's controls, as the
// flight took them, meet `test`. The gamepad's moves reach the flight some
// milliseconds after the script made them, as many as the machine's load
// makes it: what the firmware did is held against these moments.
std::optional<double> pilot_did(const sim::FlightRecord& r, const std::function<bool(const sim::PilotControls&)>& test,
                                double after_s = 0) {
  for (const sim::PilotChange& c : r.pilot_changes)
    if (c.t_s >= after_s && test(c.controls)) return c.t_s;
  return std::nullopt;
}

bool transmitter_on(const sim::PilotControls& c) { return c.transmitter_on; }
bool transmitter_off(const sim::PilotControls& c) { return !c.transmitter_on; }
bool throttle_up(const sim::PilotControls& c) { return c.sticks.throttle > 0.5; }

// Binds once the pilot switches the transmitter on, arms at the first
// throttle above centre, climbs and lands: the scenario's own pilot (its
// early full throttle, its transmitter's power) has no say.
void expect_bound_armed_flown(const sim::FlightRecord& r) {
  std::optional<double> bound = sim::first_time(r, sim::EventKind::bound);
  std::optional<double> armed = sim::first_time(r, sim::EventKind::armed);
  std::optional<double> airborne = sim::first_time(r, sim::EventKind::airborne);
  std::optional<double> switched_on = pilot_did(r, transmitter_on);
  std::optional<double> throttle = pilot_did(r, throttle_up);
  ASSERT_TRUE(bound && armed && airborne && switched_on && throttle);
  EXPECT_GE(*switched_on, 2.6) << "the transmitter was on before the pilot's press";
  EXPECT_GT(*bound, *switched_on);
  EXPECT_LT(*bound, *switched_on + 2.0) << "no bind within the transmitter's bind packets";
  EXPECT_GE(*throttle, 5.0) << "the throttle went up before the pilot's move";
  EXPECT_GT(*armed, *throttle);
  EXPECT_LT(*armed, *throttle + 0.3);
  EXPECT_GT(*airborne, *armed);
  EXPECT_GT(highest(r), 0.3);
  std::optional<double> lost = sim::first_time(r, sim::EventKind::link_lost, 2.4);
  std::optional<double> switched_off = pilot_did(r, transmitter_off, *switched_on);
  EXPECT_TRUE(!lost || (switched_off && *lost > *switched_off)) << "the scenario's transmitter power-off at 4 s acted";
  EXPECT_EQ(sim::row_at(r, 4.0).switches[0], 1) << "level mode from the pilot's press";
  EXPECT_EQ(sim::row_at(r, 4.0).switches[1], 0) << "the scenario's own high-rate switch acted";
}

TEST_F(LiveFlight, GamepadBindsArmsFliesAndLandsAndTheSavedScenarioGivesTheSameLog) {
  const sim::FlightRecord live = fly_live(sim::EngineKind::native, take_off_and_land());
  expect_bound_armed_flown(live);
  EXPECT_TRUE(sim::first_time(live, sim::EventKind::landed, *sim::first_time(live, sim::EventKind::airborne)));
  EXPECT_NEAR(live.duration_s, 12.0, 1e-9);

  // Flown again from the saved scenario, without a live pilot.
  const std::string text = sim::live_scenario_text({kScenario, {}, scenario}, live);
  sim::FlightSetup replay;
  replay.scenario = sim::parse_scenario(text, "live-short-saved.toml");
  EXPECT_TRUE(replay.scenario.expect.empty());
  const sim::FlightRecord again = sim::fly(replay);
  ASSERT_EQ(again.rows.size(), live.rows.size());
  for (size_t i = 0; i < live.rows.size(); ++i)
    ASSERT_EQ(again.rows[i], live.rows[i]) << "row " << i << " at " << live.rows[i].t_s << " s\n" << text;
  EXPECT_EQ(again.events, live.events);
}

TEST_F(LiveFlight, EmulatedEngineFliesFromTheGamepadInThisProcess) {
  scenario.duration_s = 7.0;
  std::vector<Step> script = take_off_and_land();
  script.erase(std::remove_if(script.begin(), script.end(), [](const Step& s) { return s.at >= 7.0; }), script.end());
  expect_bound_armed_flown(fly_live(sim::EngineKind::emulated, script, 0));
}

TEST_F(LiveFlight, UnpluggingTheGamepadInFlightIsTheTransmitterGoingQuiet) {
  std::vector<Step> script = take_off_and_land();
  script.erase(std::remove_if(script.begin(), script.end(), [](const Step& s) { return s.at >= 7.0; }), script.end());
  script.push_back({7.0, [](VirtualGamepad& g) { g.unplug(); }});
  script.push_back({9.0, [](VirtualGamepad& g) { g.plug_in(); }});
  const sim::FlightRecord r = fly_live(sim::EngineKind::native, script);
  expect_bound_armed_flown(r);
  // The firmware's failsafe a second or so after the last packet, the motors stopped.
  std::optional<double> unplugged = pilot_did(r, transmitter_off, 7.0);
  ASSERT_TRUE(unplugged);
  std::optional<double> lost = sim::first_time(r, sim::EventKind::link_lost, *unplugged);
  ASSERT_TRUE(lost);
  EXPECT_LT(*lost, *unplugged + 1.5);
  EXPECT_EQ(sim::row_at(r, *lost + 0.1).failsafe, 1);
  EXPECT_TRUE(sim::motors_stopped(sim::row_at(r, *lost + 0.2)));
  // Plugged in again: the transmitter is on again.
  auto back_on = std::find_if(r.pilot_changes.begin(), r.pilot_changes.end(), [](const sim::PilotChange& c) {
    return c.t_s > 9.0 && c.controls.transmitter_on;
  });
  EXPECT_NE(back_on, r.pilot_changes.end());
  // The flight ran to its end.
  EXPECT_NEAR(r.duration_s, 12.0, 1e-9);
}

// The calibration gesture made with the gamepad's pitch stick on the
// ground (centre, then three pulls back, each a quarter of a second with a
// quarter of centre between): the firmware recognises it and saves a
// calibration record, as from a real transmitter. The exact image, its
// sticks read in this process each millisecond.
TEST_F(LiveFlight, TheCalibrationGestureFromTheGamepadSavesARecord) {
  std::vector<Step> script = press(2.6, kTransmitterButton);
  for (double flick : {5.5, 6.0, 6.5}) {
    script.push_back(pitch(flick, -0.9));
    script.push_back(pitch(flick + 0.25, 0));
  }
  const sim::FlightRecord r = fly_live(sim::EngineKind::emulated, script, 0);
  ASSERT_TRUE(sim::first_time(r, sim::EventKind::bound));
  EXPECT_FALSE(sim::first_time(r, sim::EventKind::armed));
  std::optional<double> written = sim::first_time(r, sim::EventKind::calibration_written, 6.75);
  ASSERT_TRUE(written) << "no calibration record after the gesture";
  EXPECT_EQ(r.calibration_saves, 1);
}

// A browser on the live view: headless Chromium opens the page the live
// flight's server serves and reports the craft as its scene shows it once
// the craft is in the air; that pose is the flight's own at the frame's
// time.
TEST_F(LiveFlight, ABrowserOnTheLiveViewShowsTheCraftAsItFlies) {
  sim::LiveViewServer server(0, sim::live_replay_page_html());
  const std::string command = std::string("'") + NODE_EXECUTABLE + "' '" + LIVE_VIEW_BROWSER_CHECK + "' http://127.0.0.1:" +
                              std::to_string(server.port()) + "/ '" + LIVE_VIEW_SCREENSHOT + "'";
  std::FILE* browser = popen(command.c_str(), "r");
  ASSERT_NE(browser, nullptr);
  // Generous: a browser's first start on a busy machine.
  const bool connected = server.wait_for_client(std::chrono::seconds(90));
  // Twice real time: the page sees the flight as it goes.
  const sim::FlightRecord r = connected ? fly_live(sim::EngineKind::native, take_off_and_land(), 2,
                                                   sim::live_view_feed(server, {"live-short", "", "native"}))
                                        : sim::FlightRecord{};
  std::string out;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, browser)) out += buffer;
  const int status = pclose(browser);
  ASSERT_TRUE(connected) << "the browser never opened the live view\n" << out;
  ASSERT_EQ(status, 0) << "the browser check failed:\n" << out;
  expect_bound_armed_flown(r);

  const nlohmann::json shown = nlohmann::json::parse(out);
  const sim::LogRow& row = sim::row_at(r, shown["t"].get<double>());
  EXPECT_NEAR(row.t_s, shown["t"].get<double>(), 1e-6) << "the page shows a frame the flight never had";
  EXPECT_GT(row.altitude_m, 0.3);
  // The page keeps positions to 0.1 mm and angles to 0.001 deg.
  EXPECT_NEAR(shown["x"].get<double>(), row.position_m[0], 2e-4);
  EXPECT_NEAR(shown["y"].get<double>(), row.position_m[1], 2e-4);
  EXPECT_NEAR(shown["alt"].get<double>(), row.altitude_m, 2e-4);
  EXPECT_NEAR(shown["roll"].get<double>(), row.attitude_deg[0], 2e-3);
  EXPECT_NEAR(shown["pitch"].get<double>(), row.attitude_deg[1], 2e-3);
  EXPECT_NEAR(std::remainder(shown["yaw"].get<double>() - row.attitude_deg[2], 360.0), 0.0, 2e-3);
}

}  // namespace
