// A flight: the firmware on a board, in the world of a scenario, run by one
// of the two engines and recorded millisecond by millisecond.
//
// Each power-on of the board is one run of the firmware from reset. On the
// native engine every power-on runs in a process of its own (the firmware's
// globals belong to the process); the flash page, the craft's state and its
// battery are handed from one power-on to the next.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "pcb/board.h"
#include "board/flash_controller.h"
#include "engines/engine.h"
#include "flight/timeline_event.h"
#include "flight/log_row.h"
#include "world/battery.h"
#include "world/bench_supply.h"
#include "world/crash.h"
#include "world/live_controls.h"
#include "world/scenario.h"

namespace sim {

enum class EngineKind { native, emulated };

// What a fault injection sees of a power-on about to run: the board, the
// engine that will run the firmware on it, and a pen for the flight's record.
struct PowerOnAccess {
  Board& board;
  Engine& engine;
  EngineKind engine_kind;
  int power_on;
  // Adds a probe to the record at the board's time now (what a fault's
  // model saw, under a name of its own); copy it into anything that calls
  // it later.
  std::function<void(const std::string& name, std::vector<double> value)> probe;
  // Objects that must live while the power-on runs (a second transmitter);
  // they go before the board does.
  std::vector<std::shared_ptr<void>>& keep;
  // What powers the board: the craft's cell, or a bench supply in its place
  // (nullptr: none). A change to either reaches the board's battery divider
  // within a millisecond.
  Battery& battery;
  BenchSupply* bench_supply;
};

// A pilot at a gamepad, in the process that calls fly(): the flight takes
// the sticks, the switches and the transmitter's power from here in place of
// the scenario's pilot (the scenario gives everything else), runs at the pace
// of the wall clock, and shows how it goes while it flies.
struct LivePilot {
  // The pilot's controls now. Called often, from fly()'s own thread; it must
  // not wait for anything.
  std::function<PilotControls()> controls;
  // The flight as it goes: every kLiveRowEvery-th log row
  // (rows are left out when these fall behind) and each timeline event.
  std::function<void(const LogRow&)> on_row;
  std::function<void(const TimelineEvent&)> on_event;
  // True ends the flight there (the pilot has had enough). May be empty.
  std::function<bool()> quit;
  // Times real time: 1 flies at the wall clock's pace; 0 as fast as it can.
  double speed = 1;
};

// A live flight shows every this many log rows as it goes (a row is logged
// each millisecond of flight: one shown each 20 ms).
inline constexpr size_t kLiveRowEvery = 20;

struct FlightSetup {
  Scenario scenario;
  EngineKind engine = EngineKind::native;
  std::string image_path;  // the chip image (.elf), for the emulated engine
  // Without physics the craft rests still and level on the bench: the sensor
  // reads gravity and its bias, the motors turn nothing.
  bool physics = true;
  // Ends the flight once the blink-code stop has been showing for this long
  // (and its code has been seen whole).
  std::optional<double> stop_after_blink_s;
  // Extra board set-up before each power-on (faults for tests and campaigns);
  // it runs where the power-on runs, so it may not keep results of its own.
  std::function<void(Board&, int power_on)> prepare;
  // Like `prepare`, once the engine exists: faults that need the engine or
  // the record. It runs after `prepare`.
  std::function<void(PowerOnAccess&)> inject;
  // A bench supply at this voltage in place of the craft's battery (before
  // the scenario's own craft.supply).
  std::optional<double> bench_supply_v;
  // The calibration page the board starts with (erased when empty).
  std::optional<FlashController::Page> flash_page;
  // Made afresh for each power-on, where that power-on runs, and told the
  // flight's time every millisecond (a progress line on a terminal); it goes
  // when the power-on ends.
  std::function<std::function<void(double t_s)>()> progress;
  // Runs the engine of each power-on until the board's clock reaches `until`
  // (in place of one call of Engine::run): a debugger, or a run cut into
  // pieces. `events` is the flight's timeline as it grows.
  std::function<void(Engine&, uint64_t until, const std::vector<TimelineEvent>& events)> run_engine;
  // A live pilot in place of the scenario's (empty: the scenario's pilot).
  std::optional<LivePilot> live;
};

struct LoopPeriods {
  uint64_t samples = 0;  // one per millisecond of the running main loop
  double min_us = 0, max_us = 0, mean_us = 0;  // the firmware's own looptime
  bool operator==(const LoopPeriods&) const = default;
};

// The firmware's calibration state as a power-on left it.
struct FirmwareAtEnd {
  std::array<float, 3> gyrocal{}, accelcal{};
  uint32_t writecount = 0;
  uint32_t liberror = 0;
  bool operator==(const FirmwareAtEnd&) const = default;
};

struct FlightRecord {
  std::vector<LogRow> rows;
  // What only the board and the firmware know: power, start-up, arming,
  // calibration record writes, LED patterns, blink codes, bridge faults.
  std::vector<TimelineEvent> events;
  // What fault injections observed, in the order they took them.
  std::vector<Probe> probes;
  int blink_code = 0;
  double blink_code_at_s = -1;   // when the first whole group had been shown
  double blink_stop_began_s = -1;  // when that group began to blink
  int calibration_saves = 0;     // pages erased for a new record
  FlashController::Page flash_page{};       // at the end of the flight
  FlashController::Page page_at_start{};    // at the first power-on
  LoopPeriods loop;
  std::vector<std::string> bridge_violations;
  std::vector<Crash> crashes;    // ground contact beyond the craft's landing limits, flight time
  std::string fault;             // the first processor fault (an access the board did not answer), if any
  // Some power-on passed its start-up checks and ran the main loop; an image
  // that is not this firmware never does.
  bool main_loop_reached = false;
  // Stores to the calibration page outside the flash controller's
  // programming (they change nothing in the page), in words.
  std::vector<std::string> stray_flash_stores;
  std::vector<FirmwareAtEnd> power_ons;  // one per power-on, in order
  double duration_s = 0;
  double battery_charge_start = 1, battery_charge_end = 1;
  // A live flight: the pilot's controls as they changed, each from the
  // moment it took effect (at each power-on's start, whatever they are).
  std::vector<PilotChange> pilot_changes;

  bool operator==(const FlightRecord&) const = default;
};

// Every field of the record, once for writing and reading
// (flight/record_stream.h): a power-on on the native engine hands its
// record from its own process through this list.
template <class Archive, class Record>
  requires std::same_as<std::remove_const_t<Record>, FlightRecord>
void fields(Archive& a, Record& r) {
  a(r.rows);
  a(r.events);
  a(r.probes);
  a(r.blink_code);
  a(r.blink_code_at_s);
  a(r.blink_stop_began_s);
  a(r.calibration_saves);
  a(r.flash_page);
  a(r.page_at_start);
  a(r.loop);
  a(r.bridge_violations);
  a(r.crashes);
  a(r.fault);
  a(r.main_loop_reached);
  a(r.stray_flash_stores);
  a(r.power_ons);
  a(r.duration_s);
  a(r.battery_charge_start);
  a(r.battery_charge_end);
  a(r.pilot_changes);
}

// Flies the scenario; throws std::runtime_error with a one-line message when
// the flight cannot be run (a bad image, a run that died).
FlightRecord fly(const FlightSetup& setup);

}  // namespace sim
