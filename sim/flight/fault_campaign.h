// The fault campaign: what the firmware does when things go wrong, as a
// table. Each row is one fault: a short flight (a scenario, on the simulated
// craft or on the bench) with the fault injected into the board or the
// engine, the outcome the firmware must show, and a check that reads the
// outcome off the flight's record. Every row flies on both engines unless it
// says why it cannot.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "board/flash_controller.h"
#include "flight/flight.h"

namespace sim {

struct FaultVerdict {
  std::string observed;  // the outcome, in words
  bool passed = false;
};

struct FaultRow {
  std::string group;     // I2C, radio, power and clock, flash, core
  std::string name;      // the fault
  std::string injected;  // what is done to the board, in words
  std::string expected;  // what the firmware must do, in words
  std::string scenario;  // the flight, as scenario text (docs/scenarios.md)
  bool physics = false;  // on the simulated craft; false: resting on the bench
  std::optional<double> bench_supply_v;
  std::optional<FlashController::Page> flash_page;  // the calibration page at the first power-on
  // The fault itself, at every power-on (it is told which).
  std::function<void(PowerOnAccess&)> inject;
  std::function<FaultVerdict(const FlightRecord&)> check;
  // Why the row cannot run on the native engine; empty: it runs on both.
  std::string emulated_only;
};

// Every row, in the order of the table.
const std::vector<FaultRow>& fault_campaign();

// The groups, in the order of the table.
std::vector<std::string> fault_groups();

// The flight of a row on an engine (`image_path`: the chip image, for the emulated engine).
FlightSetup fault_flight(const FaultRow& row, EngineKind engine, const std::string& image_path);

struct FaultResult {
  bool ran = false;  // false: the row does not run on this engine; `verdict.observed` says why
  FaultVerdict verdict;
  double flight_s = 0;  // simulated
  double host_s = 0;    // wall-clock time it took
  FlightRecord record;  // the flight itself
};

// Flies the row and checks it. A flight that cannot be run at all (a bad
// image) throws std::runtime_error; a flight that dies is a failed row.
FaultResult run_fault(const FaultRow& row, EngineKind engine, const std::string& image_path);

}  // namespace sim
