// fly: flies a scenario with the firmware on the virtual board and reports
// the flight: a timeline, a summary, and optionally a CSV log and a plot.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "flight/flight.h"
#include "tool_options.h"
#include "world/flight_report.h"

// Outside the two try blocks only a mistake in the option table itself can
// throw, and that should end the program loudly.
// NOLINTNEXTLINE(bugprone-exception-escape): see above
int main(int argc, char** argv) {
  CLI::App app{"Flies a scenario with the firmware on the virtual board."};
  std::string scenario_arg, log_path, plot_path, engine_name = "native", image = NANOQUAD_CHIP_IMAGE, bias;
  std::optional<uint32_t> seed;
  std::optional<double> duration;
  bool resting = false;
  std::optional<double> supply;
  app.add_option("scenario", scenario_arg, "Scenario file, or the name of a shipped one (demo, hover, ...)")->required();
  app.add_option("--seed", seed, "Seed of the sensor noise and the link faults (default: the scenario's)");
  app.add_option("--log", log_path, "Write the millisecond log to this CSV file");
  app.add_option("--plot", plot_path, "Render stacked plots into this PNG file (needs gnuplot)");
  app.add_option("--duration", duration, "Fly this many seconds instead of the scenario's duration")
      ->check(CLI::Validator(
          [](const std::string& text) {
            return std::strtod(text.c_str(), nullptr) > 0 ? std::string() : "'" + text + "' is not a positive number";
          },
          "SECONDS"));
  app.add_option("--engine", engine_name, "native: the firmware compiled for the host; emulated: the chip image");
  app.add_option("--image", image, "The chip image (.elf) for the emulated engine");
  app.add_flag("--resting", resting, "No physics: the craft rests still and level on the bench");
  app.add_option("--supply", supply, "Power the board from a bench supply at this voltage instead of the battery");
  app.add_option("--gyro-bias", bias, "Gyro bias in counts along sensor X,Y,Z, e.g. 20,-5,3");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    std::fprintf(stderr, "fly: %s\n", e.what());
    return 2;
  }

  try {
    sim::FlightSetup setup;
    setup.scenario = sim::load_scenario(sim::find_scenario(scenario_arg, NANOQUAD_SOURCE_DIR));
    if (seed) setup.scenario.seed = *seed;
    if (duration) setup.scenario.duration_s = *duration;
    if (!bias.empty()) setup.scenario.start.gyro_bias_counts = sim::parse_triple(bias, "--gyro-bias");
    setup.engine = sim::parse_engine(engine_name);
    setup.image_path = image;
    setup.physics = !resting;
    setup.bench_supply_v = supply;
    setup.progress = true;
    if (!plot_path.empty() && log_path.empty()) log_path = plot_path + ".csv";

    std::printf("flying %s on the %s engine%s\n", setup.scenario.name.c_str(), engine_name.c_str(),
                resting ? ", craft resting on the bench" : "");
    sim::FlightRecord record = sim::fly(setup);
    sim::SummaryOptions summary;
    summary.charge_start = record.battery_charge_start;
    summary.charge_end = record.battery_charge_end;
    summary.crashes = static_cast<int>(record.crashes.size());
    sim::report_flight(stdout, setup.scenario, record.rows, record.events, {log_path, plot_path}, summary);
    std::printf("\nloop period   %.1f us mean, %.1f .. %.1f us (firmware clock, %llu passes sampled)\n",
                record.loop.mean_us, record.loop.min_us, record.loop.max_us,
                static_cast<unsigned long long>(record.loop.samples));
    if (record.blink_code != 0) std::printf("blink code    %d (at %.3f s)\n", record.blink_code, record.blink_code_at_s);
    std::printf("calibration   %d record(s) saved\n", record.calibration_saves);
    for (const std::string& v : record.bridge_violations) std::printf("H-bridge      %s\n", v.c_str());
    if (!record.fault.empty()) std::printf("bus fault     %s\n", record.fault.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fly: %s\n", e.what());
    return 1;
  }
  return 0;
}
