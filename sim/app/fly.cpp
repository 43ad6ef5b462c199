// fly: flies a scenario with the firmware on the virtual board and reports
// the flight: a timeline, a summary, the scenario's expectations with their
// verdicts, and optionally a CSV log, a plot and a 3D replay page. Every option and file is
// checked before the flight starts.
#include <CLI/CLI.hpp>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "engines/emulated/emulated_engine.h"
#include "engines/emulated/gdb/gdb_connection.h"
#include "engines/emulated/gdb/gdb_session.h"
#include "flight/expectation_checks.h"
#include "flight/flight.h"
#include "flight/live_scenario.h"
#include "input/calibrate_sticks.h"
#include "input/live_session.h"
#include "input/live_view_feed.h"
#include "input/stick_mapping.h"
#include "tool_options.h"
#include "report/flight_report.h"
#include "report/output_file.h"
#include "report/progress.h"
#include "report/replay_page.h"
#include "world/scenario.h"
#include "world/scenario_keys.h"
#include "world/scenario_overrides.h"

namespace {

// Where fly --live serves its live view unless told otherwise.
constexpr uint16_t kLiveViewPort = 8642;

struct Options {
  std::string scenario, log_path, plot_path, view_path, engine = "native", image = NANOQUAD_CHIP_IMAGE, bias;
  std::optional<uint32_t> seed;
  std::optional<double> duration, supply;
  bool resting = false, list = false, keys = false, image_given = false;
  std::optional<uint16_t> gdb_port;
  std::vector<std::string> sets;
  bool live = false;
  std::optional<double> live_speed;
  std::optional<uint16_t> live_port;
  std::string sticks_path, save_scenario_path, calibrate_path;
};

// The flight's timeline so far, one line an event, for `monitor events`.
std::string timeline_text(const std::vector<sim::TimelineEvent>& events) {
  std::string text;
  char line[200];
  for (const sim::TimelineEvent& e : events) {
    std::snprintf(line, sizeof line, "%9.3f s  %s\n", e.t_s, e.describe().c_str());
    text += line;
  }
  return text;
}

// The shipped scenarios, each with its description.
int print_list() {
  for (const std::string& name : sim::shipped_scenarios(NANOQUAD_SOURCE_DIR)) {
    std::string path = std::string(NANOQUAD_SOURCE_DIR) + "/scenarios/" + name + ".toml";
    try {
      sim::Scenario s = sim::load_scenario(path);
      std::printf("%-12s %5.0f s  %s\n", name.c_str(), s.duration_s, s.description.c_str());
    } catch (const sim::ScenarioError& e) {
      std::printf("%-12s  (cannot be read: %s)\n", name.c_str(), e.what());
    }
  }
  return sim::kExitDone;
}

// The scenario expects the start-up never to reach the main loop (a fault
// that keeps it waiting).
bool expects_no_main_loop(const sim::FlightExpectations& expect) {
  for (const sim::EventExpectation& e : expect.events)
    if (e.event == sim::ExpectedEvent::main_loop && e.never && e.after_s == 0 && !e.by_s) return true;
  return false;
}

// What the flight's record says went wrong with the image or the board:
// one line each; what the scenario's expectations ask for is not a failure.
std::vector<std::string> failed_checks(const sim::FlightRecord& record, const sim::FlightExpectations& expect) {
  std::vector<std::string> failed;
  if (!record.main_loop_reached && record.blink_code == 0 && !expects_no_main_loop(expect))
    failed.emplace_back("the image never reached its main loop (is it this firmware?)");
  if (!record.fault.empty() && !expect.processor_fault) failed.emplace_back("the image faulted: " + record.fault);
  for (const std::string& store : record.stray_flash_stores) failed.emplace_back("it wrote flash outside the controller: " + store);
  for (const std::string& v : record.bridge_violations) failed.emplace_back("H-bridge: " + v);
  return failed;
}

int fly(const Options& o) {
  if (o.list) return print_list();
  if (o.keys) {
    std::fputs(sim::scenario_keys_markdown().c_str(), stdout);
    return sim::kExitDone;
  }
  if (!o.calibrate_path.empty()) {
    // Calibration flies nothing: a scenario or a live option given with it
    // would be silently ignored.
    const std::pair<bool, std::string> flight_options[] = {
        {!o.scenario.empty(), "the scenario " + o.scenario}, {o.live, "--live"},
        {o.live_speed.has_value(), "--live-speed"},          {o.live_port.has_value(), "--live-port"},
        {!o.sticks_path.empty(), "--sticks"},                {!o.save_scenario_path.empty(), "--save-scenario"}};
    for (const auto& [given, name] : flight_options)
      if (given) throw sim::BadInput("--calibrate-sticks calibrates and flies nothing: leave out " + name);
    sim::calibrate_sticks(o.calibrate_path, stderr);
    return sim::kExitDone;
  }
  if (!o.live && !o.sticks_path.empty()) throw sim::BadInput("--sticks goes with --live");
  if (!o.live && !o.save_scenario_path.empty()) throw sim::BadInput("--save-scenario goes with --live");
  if (!o.live && o.live_port) throw sim::BadInput("--live-port goes with --live");
  if (!o.live && o.live_speed) throw sim::BadInput("--live-speed goes with --live");
  if (o.scenario.empty()) throw sim::BadInput("which scenario? give a file or a name (fly --list shows the shipped ones)");

  sim::FlightSetup setup;
  std::vector<sim::ScenarioOverride> overrides;
  for (const std::string& set : o.sets) overrides.push_back(sim::parse_override(set));
  const std::string scenario_path = sim::find_scenario(o.scenario, NANOQUAD_SOURCE_DIR);
  setup.scenario = sim::load_scenario(scenario_path, overrides);
  sim::Scenario& sc = setup.scenario;
  if (o.seed) sc.seed = *o.seed;
  if (o.duration) sc.duration_s = sim::checked_option(*o.duration, "--duration", sim::scenario_key("", "duration"));
  if (!o.bias.empty())
    sc.start.gyro_bias_counts = sim::parse_triple(o.bias, "--gyro-bias", sim::scenario_key("craft", "gyro_bias"));
  if (o.supply) sc.start.supply_v = sim::checked_option(*o.supply, "--supply", sim::scenario_key("craft", "supply"));
  setup.engine = sim::parse_engine(o.engine);
  if (setup.engine == sim::EngineKind::native && o.image_given)
    throw sim::BadInput("--image: the native engine runs the firmware compiled for the host, not an image; add --engine emulated");
  if (setup.engine == sim::EngineKind::emulated) sim::check_chip_image(o.image, "--image");
  setup.image_path = o.image;
  setup.physics = !o.resting;
  setup.progress = [label = sc.name, total = sc.duration_s] {
    auto line = std::make_shared<sim::ProgressLine>(sim::ProgressLine::on_stderr(label, total));
    return [line](double t_s) { line->update(t_s); };
  };

  sim::ReportFiles files{o.log_path, o.plot_path, o.view_path, o.engine};
  if (!files.png.empty() && files.csv.empty()) files.csv = files.png + ".csv";
  if (!files.csv.empty()) sim::check_output_path(files.csv, o.log_path.empty() ? "--plot" : "--log");
  if (!files.png.empty()) {
    sim::check_output_path(files.png, "--plot");
    if (files.png == files.csv) throw sim::BadInput("--plot: the plot and the log would both be " + files.png);
    if (!sim::on_path("gnuplot")) throw sim::BadInput("--plot: gnuplot not found (install gnuplot-nox; scripts/setup does)");
  }
  if (!files.html.empty()) {
    sim::check_output_path(files.html, "--view");
    if (files.html == files.csv || files.html == files.png)
      throw sim::BadInput("--view: the replay page and the " + std::string(files.html == files.csv ? "log" : "plot") +
                          " would both be " + files.html);
  }

  // --live: everything it reads checked before any device starts.
  std::optional<sim::StickMapping> mapping;
  if (o.live) {
    if (o.gdb_port) throw sim::BadInput("--live and --gdb: fly one or debug the other");
    if (!o.save_scenario_path.empty()) sim::check_output_path(o.save_scenario_path, "--save-scenario");
    mapping = o.sticks_path.empty() ? sim::default_stick_mapping() : sim::load_stick_mapping(o.sticks_path);
  }

  // Every option and file checked: the devices start.
  // --gdb: the engine of each power-on runs under a GDB session.
  std::optional<sim::gdb::GdbConnection> gdb_connection;
  std::optional<sim::gdb::GdbSession> gdb_session;
  if (o.gdb_port) {
    if (setup.engine != sim::EngineKind::emulated) throw sim::BadInput("--gdb debugs the chip image: add --engine emulated");
    gdb_connection.emplace(*o.gdb_port);
    setup.progress = nullptr;  // the terminal is gdb's
    setup.run_engine = [&gdb_session, &gdb_connection](sim::Engine& engine, uint64_t until,
                                                       const std::vector<sim::TimelineEvent>& events) {
      if (!gdb_session) gdb_session.emplace(*gdb_connection, [&events] { return timeline_text(events); });
      gdb_session->run(dynamic_cast<sim::EmulatedEngine&>(engine), until);
    };
  }

  // --live: the pilot at a gamepad or the keyboard in place of the scenario's,
  // and the flight as it goes on a page served from the loopback address.
  std::optional<sim::LiveViewServer> view_server;  // outlives the session that feeds it
  std::optional<sim::LiveSession> live;
  if (mapping) {
    view_server.emplace(o.live_port.value_or(kLiveViewPort), sim::live_replay_page_html());
    live.emplace(*mapping, STDIN_FILENO, stderr);
    live->add_listener(sim::live_view_feed(*view_server, {sc.name, sc.description, o.engine}));
    setup.live = live->pilot(o.live_speed.value_or(1));
    setup.progress = nullptr;  // the status line takes the terminal
  }

  for (const std::string& w : sc.warnings) std::fprintf(stderr, "fly: warning: %s\n", w.c_str());
  std::printf("flying %s on the %s engine%s\n", sc.name.c_str(), o.engine.c_str(),
              o.resting ? ", craft resting on the bench" : "");
  if (live) {
    std::printf("live from the %s: switch the transmitter on once the LEDs stop alternating (about 2.5 s)\n",
                live->device().c_str());
    std::printf("live view at http://127.0.0.1:%d/ (open it in a browser)\n", view_server->port());
    if (live->device() == "keyboard") std::printf("%s\n", sim::KeyboardSticks::help());
  }
  std::fflush(stdout);
  sim::FlightRecord record = sim::fly(setup);
  if (live) {
    live->finish();
    if (!o.save_scenario_path.empty()) {
      sim::write_output_file(o.save_scenario_path, sim::live_scenario_text(
                                                       {scenario_path, overrides, sc}, record));
    }
  }
  if (gdb_session) gdb_session->finish();
  sim::SummaryOptions summary;
  summary.charge_start = record.battery_charge_start;
  summary.charge_end = record.battery_charge_end;
  summary.crashes = static_cast<int>(record.crashes.size());
  sim::report_flight(stdout, sc, record.rows, record.events, files, summary);
  std::printf("\nloop period   %.1f us mean, %.1f .. %.1f us (firmware clock, %llu passes sampled)\n",
              record.loop.mean_us, record.loop.min_us, record.loop.max_us,
              static_cast<unsigned long long>(record.loop.samples));
  if (record.blink_code != 0) std::printf("blink code    %d (at %.3f s)\n", record.blink_code, record.blink_code_at_s);
  std::printf("calibration   %d record(s) saved\n", record.calibration_saves);

  std::vector<std::string> failed = failed_checks(record, sc.expect);
  for (const std::string& f : failed) std::printf("check failed  %s\n", f.c_str());
  size_t unmet = 0;
  // The expectations describe the scenario's own flight; a flight cut to
  // another length or flown on the bench is not that flight.
  if (o.live) {
    std::printf("\nexpectations not checked: a live flight is not the scenario's own flight\n");
  } else if (!sc.expect.empty() && (o.duration || o.resting)) {
    std::printf("\nexpectations not checked: %s changes the flight they describe\n", o.resting ? "--resting" : "--duration");
  } else if (!sc.expect.empty()) {
    std::vector<sim::ExpectationResult> results = sim::check_expectations(sc.expect, record);
    std::printf("\nexpected\n");
    sim::print_expectations(stdout, results);
    for (const sim::ExpectationResult& r : results) unmet += r.passed ? 0 : 1;
    std::printf("\n%s: %zu of %zu expectations %s\n", sc.name.c_str(), unmet ? unmet : results.size(), results.size(),
                unmet ? "FAILED" : "met");
  }
  std::fflush(stdout);
  for (const std::string& f : failed) std::fprintf(stderr, "fly: %s\n", f.c_str());
  return failed.empty() && unmet == 0 ? sim::kExitDone : sim::kExitCheckFailed;
}

}  // namespace

// Outside run_tool only a mistake in the option table itself can throw, and
// that should end the program loudly.
// NOLINTNEXTLINE(bugprone-exception-escape): see above
int main(int argc, char** argv) {
  std::string names;
  for (const std::string& n : sim::shipped_scenarios(NANOQUAD_SOURCE_DIR)) names += (names.empty() ? "" : ", ") + n;
  CLI::App app{"Flies a scenario with the firmware on the virtual board and prints its timeline and summary."};
  app.footer(sim::exit_codes_help("an expectation of the scenario was not met, or a check of the flight failed (the image "
                                  "never reached its main loop, faulted, wrote flash outside the controller, or drove an "
                                  "H-bridge both ways)"));
  app.get_formatter()->column_width(28);
  Options o;
  const sim::ScenarioKey& duration = sim::scenario_key("", "duration");
  const sim::ScenarioKey& supply = sim::scenario_key("craft", "supply");
  app.add_option("scenario", o.scenario, "A scenario file, or the name of a shipped one: " + names);
  app.add_option("--engine", o.engine, "native: the firmware compiled for the host; emulated: the chip image")
      ->capture_default_str();
  auto* image = app.add_option("--image", o.image, "The chip image (.elf), for the emulated engine only")->capture_default_str();
  app.add_option("--seed", o.seed, "Seed of the sensor noise and the link faults (default: the scenario's)");
  app.add_option("--duration", o.duration,
                 "Fly this many seconds, " + duration.range_text() + " (default: the scenario's)");
  app.add_option("--gyro-bias", o.bias, "Gyro bias X,Y,Z in counts, each " + sim::scenario_key("craft", "gyro_bias").range_text() +
                                            " (default: the scenario's)");
  app.add_option("--supply", o.supply,
                 "A bench supply at this voltage, " + supply.range_text() + " V, in place of the battery (default: the battery)");
  app.add_flag("--resting", o.resting, "No physics: the craft rests still and level on the bench");
  app.add_option("--log", o.log_path, "Write the millisecond log to this CSV file");
  app.add_option("--plot", o.plot_path, "Render stacked plots into this PNG file with gnuplot (the log too: FILE.csv without --log)");
  app.add_option("--view", o.view_path,
                 "Write a replay page to this HTML file: the flight in 3D, with its sticks, modes and timeline (one "
                 "file, opened from disk)");
  app.add_option("--gdb", o.gdb_port,
                 "Debug the chip image: a GDB server on 127.0.0.1:PORT, the flight halted at the reset vector until "
                 "gdb connects (with --engine emulated)")
      ->check(CLI::Range(1, 65535));
  app.add_option("--set", o.sets,
                 "PATH=VALUE in place of the scenario's own, e.g. craft.battery_charge=0.8 or 'firmware.pidkp=[0.2,0.2,0.4]'");
  app.add_flag("--live", o.live,
               "Fly it live: the sticks, switches and transmitter power from a gamepad (or a USB transmitter in "
               "joystick mode), or from the keyboard when none is attached; the scenario gives everything else");
  app.add_option("--sticks", o.sticks_path, "With --live: the gamepad's stick mapping file (default: a typical gamepad)");
  app.add_option("--live-speed", o.live_speed, "With --live: times real time (0: as fast as it can; default 1)")
      ->check(CLI::Range(0.0, 1000.0));
  app.add_option("--live-port", o.live_port,
                 "With --live: serve the live view at http://127.0.0.1:PORT/ (0: a free port; default " +
                     std::to_string(kLiveViewPort) + ")");
  app.add_option("--save-scenario", o.save_scenario_path,
                 "With --live: write the flight as a scenario whose pilot does what the live pilot did");
  app.add_option("--calibrate-sticks", o.calibrate_path,
                 "Calibrate the attached gamepad's sticks and buttons into this mapping file, and fly nothing");
  app.add_flag("--list", o.list, "List the shipped scenarios with their descriptions, and fly nothing");
  app.add_flag("--keys", o.keys, "Print every scenario file key with its type, unit, range and default, and fly nothing");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    std::fprintf(stderr, "fly: %s\n", e.what());
    return sim::kExitBadInput;
  }
  o.image_given = image->count() > 0;
  return sim::run_tool("fly", [&] { return fly(o); });
}
