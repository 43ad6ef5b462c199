#include "flight/flight.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include "engines/emulated/emulated_engine.h"
#include "engines/native/byte_stream.h"
#include "engines/native/isolated_run.h"
#include "engines/native/native_engine.h"
#include "flight/calibration_page.h"
#include "flight/expectation_watches.h"
#include "flight/fault_injection.h"
#include "flight/live_feed.h"
#include "flight/flight_watch.h"
#include "flight/logged_firmware.h"
#include "flight/record_stream.h"
#include "world/craft.h"
#include "world/craft_frame.h"
#include "world/craft_motion.h"
#include "world/pilot.h"
#include "world/scenario_events.h"
#include "world/transmitter_controls.h"
#include "world/bayang_transmitter.h"

namespace sim {

namespace {

constexpr uint64_t kPhysicsStep = microseconds(250);
constexpr uint64_t kLogPeriod = milliseconds(1);

// The world as one power-on hands it to the next.
struct WorldState {
  FlashController::Page page{};
  RigidBodyState craft;
  double charge = 1;
  double polarisation_v = 0;
  std::array<double, Craft::kMotors> rotor_speeds{};

  void apply_to(Craft& c) const {
    c.set_state(craft);
    c.battery().set_charge(charge);
    c.battery().set_polarisation_voltage(polarisation_v);
    for (int m = 0; m < Craft::kMotors; ++m) c.set_rotor_speed(m, rotor_speeds[static_cast<size_t>(m)]);
  }
  void take_from(const Craft& c) {
    craft = c.state();
    charge = c.battery().charge();
    polarisation_v = c.battery().polarisation_voltage();
    for (int m = 0; m < Craft::kMotors; ++m) rotor_speeds[static_cast<size_t>(m)] = c.motor(m).speed();
  }
};

struct PowerOnResult {
  FlightRecord record;  // rows and events of this power-on only
  WorldState end;
};

// The flight ended early (the blink-code stop has shown long enough, or the
// live pilot quit).
struct FlightEnded {};

// A live flight as a power-on sees it: its pilot, and the wall clock it keeps
// pace with (the same origin for every power-on).
struct LiveRun {
  LiveFeed& feed;
  std::chrono::steady_clock::time_point origin;
  double speed = 1;  // 0: no pacing

  // Waits until the wall clock reaches flight time t.
  void keep_pace(double t) const {
    if (speed <= 0) return;
    std::this_thread::sleep_until(origin + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(t / speed)));
  }
};

// The craft of the scenario: its parameter set with the scenario's values,
// and its battery's cell as the scenario gives it.
CraftParameters craft_parameters(const Scenario& sc) {
  CraftParameters params = craft_with(sc.start.model, sc.start.overrides);
  if (sc.start.battery_resistance_ohm) params.battery.internal_resistance_ohm = *sc.start.battery_resistance_ohm;
  return params;
}

std::unique_ptr<Engine> make_engine(const FlightSetup& setup, Board& board) {
  if (setup.engine == EngineKind::emulated) return std::make_unique<EmulatedEngine>(board, setup.image_path);
  return std::make_unique<NativeEngine>(board);
}

// The sensor's gyro output registers in rad/s and the firmware's axes (its
// reading before the firmware's own filter): gyro = -(X, Y, Z) of the sensor,
// at the full scale the firmware sets (16.4 counts per deg/s).
std::array<double, 3> sensor_gyro_rad_s(const Mpu6050& sensor) {
  auto axis = [&](int index) {
    const auto reg = static_cast<uint8_t>(0x43 + 2 * index);
    const auto counts = static_cast<int16_t>((sensor.register_value(reg) << 8) | sensor.register_value(reg + 1));
    return counts / 16.4 * 3.14159265358979323846 / 180.0;
  };
  return {-axis(0), -axis(1), -axis(2)};
}

int log_direction(const MotorDrive& d) {
  if (d.direction == MotorDrive::upright) return 1;
  if (d.direction == MotorDrive::inverted) return -1;
  return 0;
}

PowerOnResult power_on(const FlightSetup& setup, const WorldState& start, double t0, double t1, int index,
                       const LiveRun* live) {
  const Scenario& sc = setup.scenario;
  PowerOnResult out;
  Board board;
  board.fmc.load_page(start.page);
  board.motion_sensor.set_identity(sc.start.sensor_identity);
  board.motion_sensor.set_gyro_bias(sc.start.gyro_bias_counts);
  board.motion_sensor.set_accel_bias(sc.start.accel_bias_counts);
  board.motion_sensor.reseed(sc.seed * 7919u + static_cast<uint32_t>(index));

  Craft craft(craft_parameters(sc));
  board.motion_sensor.set_errors(craft.parameters().sensor);
  start.apply_to(craft);
  craft.set_wind(Wind(sc.wind, sc.seed), t0);
  ScenarioEvents scenario_events(sc);
  for (DisturbancePulse pulse : scenario_events.disturbance_pulses()) {
    pulse.start_s -= t0;  // the craft's clock starts with this power-on
    if (pulse.start_s + pulse.duration_s > 0) craft.add_disturbance(pulse);
  }
  CraftMotion motion(craft);
  const bool physics = setup.physics && !sc.start.on_bench;
  if (physics) board.motion_sensor.set_motion(&motion);
  const std::optional<double> supply_v = setup.bench_supply_v ? setup.bench_supply_v : sc.start.supply_v;
  std::optional<BenchSupply> supply;
  if (supply_v) supply.emplace(*supply_v);
  auto battery_volts = [&] { return supply ? supply->volts() : craft.terminal_voltage(); };
  board.battery_divider.set_voltage(battery_volts());

  BayangTransmitter transmitter(board.clock, board.air, sc.seed);
  Pilot pilot(sc);
  if (setup.prepare) setup.prepare(board, index);
  std::unique_ptr<Engine> engine = make_engine(setup, board);
  if (sc.start.clock_offset_us != 0) engine->start_firmware_clock_at(sc.start.clock_offset_us);
  for (const FirmwareSetting& setting : sc.firmware) {
    std::vector<uint8_t> bytes(setting.values.size() * sizeof(float));
    std::memcpy(bytes.data(), setting.values.data(), bytes.size());
    engine->set_global_at_start(setting.name, bytes);
  }
  LoggedFirmware logged(engine->firmware());
  FlightWatch watch(board, logged, out.record, t0);
  if (index > 0) watch.add({t0, EventKind::power_on_again});
  // cppcheck-suppress variableScope ; declared here so it outlives what the fault hooks keep alive
  std::vector<std::shared_ptr<void>> kept;  // goes before the board and the engine
  {
    FlightRecord* record = &out.record;
    PowerOnAccess access{board, *engine, setup.engine, index,
                         [record, &board, t0](const std::string& name, std::vector<double> value) {
                           record->probes.push_back(Probe{name, t0 + board.clock.now_seconds(), std::move(value)});
                         },
                         kept,
                         craft.battery(),
                         supply ? &*supply : nullptr};
    inject_scenario_faults(sc.faults, access, t0, t1);
    watch_expectations(sc, access, t0, t1);
    if (setup.inject) setup.inject(access);
  }

  // cppcheck-suppress variableScope ; the physics step below counts on it for the whole run
  size_t crashes_seen = 0;
  if (physics) {
    board.clock.schedule_every(kPhysicsStep, kPhysicsStep, [&] {
      const std::array<BridgeDrive, Craft::kMotors> drives = board.h_bridges.take_mean_drives();
      craft.step(to_seconds(kPhysicsStep), drives);
      board.battery_divider.set_voltage(battery_volts());
      for (size_t c = crashes_seen; c < craft.crashes().size(); ++c) {
        Crash crash = craft.crashes()[c];
        crash.time_s += t0;
        watch.add({crash.time_s, EventKind::crash, crash});
        out.record.crashes.push_back(crash);
      }
      crashes_seen = craft.crashes().size();
    });
  }

  std::function<void(double)> progress;
  if (setup.progress) progress = setup.progress();
  const std::optional<double> end_after_blink = setup.stop_after_blink_s ? setup.stop_after_blink_s : sc.end_after_blink_s;
  // A row takes the world at its moment and the firmware's variables where
  // the firmware next meets the board (Engine::at_next_access), so that it
  // never shows a variable part-way through its update.
  std::optional<LogRow> unfinished;
  auto finish_row = [&] {
    if (!unfinished) return;
    LogRow& row = *unfinished;
    LoggedFirmware& fw = logged;
    row.estimated_deg = {fw.get<float>("attitude", 0), fw.get<float>("attitude", 1)};
    for (size_t i = 0; i < 3; ++i) {
      row.gyro[i] = fw.get<float>("gyro", i);
      row.pidoutput[i] = fw.get<float>("pidoutput", i);
      row.rate_setpoint[i] = static_cast<double>(fw.get<float>("error", i)) + row.gyro[i];
    }
    for (size_t i = 0; i < 2; ++i)
      row.angle_setpoint_deg[i] = static_cast<double>(fw.get<float>("angleerror", i)) + row.estimated_deg[i];
    row.rxmode = fw.get<int>("rxmode");
    row.failsafe = fw.get<int>("failsafe");
    out.record.rows.push_back(row);
    if (live && (out.record.rows.size() - 1) % kLiveRowEvery == 0) live->feed.row(row);
    unfinished.reset();
  };
  size_t events_shown = 0;  // a live flight's timeline events handed to its pilot
  board.clock.schedule_every(0, kLogPeriod, [&] {
    finish_row();  // the firmware has not met the board since the last row
    double t = t0 + board.clock.now_seconds();
    const RigidBodyState& s = craft.state();
    StickState sticks;
    LinkState link = scenario_events.link_at(t);
    if (live) {
      live->keep_pace(t);
      live->feed.take_news();
      const PilotControls controls = live->feed.controls();
      std::vector<PilotChange>& changes = out.record.pilot_changes;
      if (changes.empty() || changes.back().controls != controls) changes.push_back({t, controls});
      sticks = controls.sticks;
      link.powered = controls.transmitter_on;
    } else {
      sticks = pilot.sticks_at(t, CraftView{s.position.z(), s.velocity.z()});
    }
    apply_pilot(transmitter, sticks);
    apply_link(transmitter, link);

    LogRow& row = unfinished.emplace();
    row.t_s = t;
    row.sticks = {sticks.roll, sticks.pitch, sticks.yaw, sticks.throttle};
    row.switches = {sticks.level, sticks.high_rate, sticks.headless, sticks.return_home};
    FirmwareAttitude a = firmware_attitude(s.attitude);
    row.attitude_deg = {a.roll_deg, a.pitch_deg, a.yaw_deg};
    row.rate_rad_s = firmware_rates(s.body_rate);
    for (int m = 0; m < Craft::kMotors; ++m) {
      MotorDrive d = board.h_bridges.drive(m);
      row.motor_duty[static_cast<size_t>(m)] = d.fraction;
      row.motor_direction[static_cast<size_t>(m)] = log_direction(d);
    }
    // On the bench nothing else brings a change of the supply to the divider.
    if (!physics) board.battery_divider.set_voltage(battery_volts());
    row.battery_v = battery_volts();
    row.led1 = board.leds.led1_lit();
    row.led2 = board.leds.led2_lit();
    row.altitude_m = s.position.z();
    row.position_m = {s.position.x(), s.position.y()};
    row.velocity_m_s = {s.velocity.x(), s.velocity.y(), s.velocity.z()};
    row.sensor_gyro = sensor_gyro_rad_s(board.motion_sensor);
    row.wind_m_s = {craft.air_velocity().x(), craft.air_velocity().y(), craft.air_velocity().z()};
    engine->at_next_access(finish_row);

    watch.check(t);
    if (progress) progress(t);
    if (live) {
      for (; events_shown < out.record.events.size(); ++events_shown) live->feed.event(out.record.events[events_shown]);
      if (live->feed.quit()) throw FlightEnded{};
    }
    if (end_after_blink && board.leds.blink_code_seen_at() != 0 &&
        to_seconds(board.clock.now() - board.leds.blink_stop_began_at()) >= *end_after_blink) {
      throw FlightEnded{};
    }
  });

  try {
    if (setup.run_engine) {
      setup.run_engine(*engine, seconds(t1 - t0), out.record.events);
    } else {
      engine->run(seconds(t1 - t0));
    }
  } catch (const FlightEnded&) {
  }
  finish_row();
  watch.finish(t0 + board.clock.now_seconds());
  out.record.fault = engine->first_fault();

  FirmwareAtEnd end;
  LoggedFirmware& fw = logged;
  for (size_t i = 0; i < 3; ++i) {
    end.gyrocal[i] = fw.get<float>("gyrocal", i);
    end.accelcal[i] = fw.get<float>("accelcal", i);
  }
  end.writecount = fw.get<uint32_t>("writecount");
  end.liberror = fw.get<uint32_t>("liberror");
  out.record.power_ons.push_back(end);
  out.record.duration_s = board.clock.now_seconds();
  out.record.flash_page = board.fmc.page();
  out.end.page = board.fmc.page();
  out.end.take_from(craft);
  return out;
}

// --- handing a power-on's result from its process to the flight ---

// The fields of a power-on's result, once for both directions.
template <class Archive, class State>
void state_fields(Archive& a, State& s) {
  for (int i = 0; i < 3; ++i) a(s.position[i]);
  for (int i = 0; i < 3; ++i) a(s.velocity[i]);
  for (int i = 0; i < 4; ++i) a(s.attitude.coeffs()[i]);
  for (int i = 0; i < 3; ++i) a(s.body_rate[i]);
}

template <class Archive, class Result>
  requires std::same_as<std::remove_const_t<Result>, PowerOnResult>
void fields(Archive& a, Result& p) {
  a(p.record);
  a(p.end.page);
  state_fields(a, p.end.craft);
  a(p.end.charge);
  a(p.end.polarisation_v);
  a(p.end.rotor_speeds);
}

PowerOnResult run_power_on(const FlightSetup& setup, const WorldState& start, double t0, double t1, int index,
                           std::chrono::steady_clock::time_point wall_origin) {
  const std::optional<LivePilot>& pilot = setup.live;
  if (setup.engine == EngineKind::emulated) {
    if (!pilot) return power_on(setup, start, t0, t1, index, nullptr);
    std::unique_ptr<LiveFeed> feed = in_process_feed(*pilot);
    const LiveRun live{*feed, wall_origin, pilot->speed};
    return power_on(setup, start, t0, t1, index, &live);
  }
  std::string bytes;
  if (pilot) {
    // The pilot stays in this process; the controls cross to the power-on's.
    const PilotControls at_start = pilot->controls();
    LiveServer server(*pilot, at_start);
    bytes = run_isolated_serving(
        [&](ByteWriter& w, const MessageChannel& channel) {
          std::unique_ptr<LiveFeed> feed = channel_feed(channel, at_start);
          const LiveRun live{*feed, wall_origin, pilot->speed};
          RecordWriter out(w);
          out(power_on(setup, start, t0, t1, index, &live));
        },
        [&server](const MessageChannel& channel) { server.serve(channel); });
  } else {
    bytes = run_isolated([&](ByteWriter& w) {
      RecordWriter out(w);
      out(power_on(setup, start, t0, t1, index, nullptr));
    });
  }
  PowerOnResult p;
  RecordReader in(bytes);
  in(p);
  return p;
}

void merge_loop(LoopPeriods& into, const LoopPeriods& more) {
  if (more.samples == 0) return;
  if (into.samples == 0) {
    into = more;
    return;
  }
  double total = into.mean_us * static_cast<double>(into.samples) + more.mean_us * static_cast<double>(more.samples);
  into.samples += more.samples;
  into.mean_us = total / static_cast<double>(into.samples);
  into.min_us = std::min(into.min_us, more.min_us);
  into.max_us = std::max(into.max_us, more.max_us);
}

// While the board is off the craft coasts with its motors undriven, from `from_s` of the flight.
void coast(const Scenario& sc, WorldState& world, double from_s, double seconds) {
  Craft craft(craft_parameters(sc));
  world.apply_to(craft);
  craft.set_wind(Wind(sc.wind, sc.seed), from_s);
  std::array<MotorDrive, Craft::kMotors> off{};
  const uint64_t off_for = sim::seconds(seconds);
  for (uint64_t t = 0; t < off_for; t += kPhysicsStep) craft.step(to_seconds(kPhysicsStep), off);
  world.take_from(craft);
}

}  // namespace

FlightRecord fly(const FlightSetup& setup) {
  const Scenario& sc = setup.scenario;
  WorldState world;
  world.page.fill(FlashController::kErased);
  if (setup.flash_page) world.page = *setup.flash_page;
  else if (setup.scenario.calibration_page) world.page = calibration_page(*setup.scenario.calibration_page);
  world.charge = sc.start.battery_charge;

  // Power-on intervals from the scenario's power cycles.
  struct Interval {
    double from, until;
  };
  std::vector<Interval> intervals;
  double from = 0;
  for (const PowerCycle& cycle : sc.power_cycles) {
    intervals.push_back({from, std::min(cycle.at, sc.duration_s)});
    from = cycle.at + cycle.off_for_s;
  }
  if (from < sc.duration_s) intervals.push_back({from, sc.duration_s});

  FlightRecord flight;
  flight.battery_charge_start = world.charge;
  flight.page_at_start = world.page;
  bool ended = false;
  const auto wall_origin = std::chrono::steady_clock::now();
  for (size_t i = 0; i < intervals.size() && !ended; ++i) {
    if (i > 0) coast(sc, world, intervals[i - 1].until, intervals[i].from - intervals[i - 1].until);
    PowerOnResult p = run_power_on(setup, world, intervals[i].from, intervals[i].until, static_cast<int>(i), wall_origin);
    FlightRecord& r = p.record;
    flight.rows.insert(flight.rows.end(), r.rows.begin(), r.rows.end());
    flight.events.insert(flight.events.end(), r.events.begin(), r.events.end());
    flight.probes.insert(flight.probes.end(), r.probes.begin(), r.probes.end());
    if (r.blink_code != 0 && flight.blink_code == 0) {
      flight.blink_code = r.blink_code;
      flight.blink_code_at_s = r.blink_code_at_s;
      flight.blink_stop_began_s = r.blink_stop_began_s;
    }
    flight.calibration_saves += r.calibration_saves;
    merge_loop(flight.loop, r.loop);
    flight.crashes.insert(flight.crashes.end(), r.crashes.begin(), r.crashes.end());
    flight.bridge_violations.insert(flight.bridge_violations.end(), r.bridge_violations.begin(),
                                    r.bridge_violations.end());
    if (flight.fault.empty()) flight.fault = r.fault;
    flight.main_loop_reached = flight.main_loop_reached || r.main_loop_reached;
    flight.stray_flash_stores.insert(flight.stray_flash_stores.end(), r.stray_flash_stores.begin(),
                                     r.stray_flash_stores.end());
    flight.power_ons.insert(flight.power_ons.end(), r.power_ons.begin(), r.power_ons.end());
    flight.pilot_changes.insert(flight.pilot_changes.end(), r.pilot_changes.begin(), r.pilot_changes.end());
    flight.duration_s = intervals[i].from + r.duration_s;
    ended = r.duration_s + 1e-9 < intervals[i].until - intervals[i].from;
    world = p.end;
    if (i + 1 < intervals.size() && !ended) {
      flight.events.emplace_back(intervals[i].until, EventKind::power_off);
    }
  }
  flight.flash_page = world.page;
  flight.battery_charge_end = world.charge;
  return flight;
}

}  // namespace sim
