// sweep: flies one scenario many times, each flight with its own seed and
// its own draw of the chosen parameters, and reports every flight as a CSV
// row and the sweep as pass rates per expectation with the worst flights.
// `--shard K/N` flies the K-th of N equal blocks of the flights, so that N
// machines fly one sweep between them; `--summary` reads their files back.
// Exits 1 when a flight failed an expectation, 2 for a bad command line or
// scenario, 3 when a flight's process died.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "flight/sweep.h"
#include "flight/sweep_runner.h"
#include "flight/sweep_table.h"
#include "tool_options.h"
#include "world/scenario_overrides.h"
#include "world/text_file.h"
#include "report/progress.h"

namespace {

struct Shard {
  uint64_t k = 1, n = 1;
};

Shard parse_shard(const std::string& text) {
  Shard s;
  char slash = 0, rest = 0;
  unsigned long long k = 0, n = 0;
  if (std::sscanf(text.c_str(), "%llu%c%llu%c", &k, &slash, &n, &rest) != 3 || slash != '/' || n == 0 || k == 0 || k > n)
    throw sim::BadInput("--shard '" + text + "': expected K/N with 1 <= K <= N, e.g. 2/4");
  s.k = k;
  s.n = n;
  return s;
}

std::string read_file(const std::string& path) {
  try {
    return sim::read_text_file(path);
  } catch (const sim::FileUnreadable&) {
    throw sim::BadInput(path + ": cannot be read");
  }
}

int summarize_files(const std::vector<std::string>& files, size_t worst) {
  sim::SweepTable table;
  try {
    table = sim::read_sweep_csv(read_file(files.front()), files.front());
    for (size_t i = 1; i < files.size(); ++i)
      sim::merge_sweep_tables(table, sim::read_sweep_csv(read_file(files[i]), files[i]), files[i]);
  } catch (const std::invalid_argument& e) {
    throw sim::BadInput(e.what());
  }
  sim::print_sweep_summary(stdout, table, worst);
  for (const sim::SweepTable::Row& r : table.rows)
    if (!r.passed) return 1;
  return 0;
}

}  // namespace

// NOLINTNEXTLINE(bugprone-exception-escape): only a mistake in the option table itself throws outside the try blocks
int main(int argc, char** argv) {
  CLI::App app{"Flies a scenario many times with spread parameters and reports pass rates per expectation."};
  app.footer(sim::exit_codes_help("a flight did not meet an expectation of the scenario"));
  std::string scenario_arg, csv_path, shard_text = "1/1", engine_name = "native", image = NANOQUAD_CHIP_IMAGE;
  std::vector<std::string> varies, sets, summary_files;
  uint64_t flights = 100;
  uint32_t seed = 1;
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  size_t worst = 3;
  std::optional<double> duration;
  app.add_option("scenario", scenario_arg, "Scenario file, or the name of a shipped one");
  app.add_option("--flights", flights, "How many flights the whole sweep has (all shards together)");
  app.add_option("--seed", seed, "Flight i flies with seed SEED+i; the draws of the parameters come from it too");
  app.add_option("--vary", varies,
                 "PATH=uniform:LOW,HIGH or PATH=normal:MEAN,SD[,LOW,HIGH], e.g. craft.battery_charge=uniform:0.5,1 "
                 "or firmware.pidkp[1]=normal:0.16,0.02");
  app.add_option("--set", sets, "PATH=VALUE for every flight, in place of the scenario's own (as fly --set)");
  app.add_option("--jobs", jobs, "Flights at once (default: every core)");
  app.add_option("--shard", shard_text, "K/N: fly only the K-th of N equal blocks of the flights");
  app.add_option("--csv", csv_path, "Write one row per flight to this file (default: none)");
  app.add_option("--duration", duration, "Fly this many seconds of each flight instead of the scenario's duration (as --set duration=S: its expectations must fit in it)");
  app.add_option("--engine", engine_name, "native or emulated");
  app.add_option("--image", image, "The chip image (.elf) for the emulated engine");
  app.add_option("--worst", worst, "Worst flights shown per expectation");
  app.add_option("--summary", summary_files, "Only summarize these CSV files of one sweep (the shards' rows)")->expected(1, -1);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    std::fprintf(stderr, "sweep: %s\n", e.what());
    return sim::kExitBadInput;
  }

  return sim::run_tool("sweep", [&]() -> int {
    if (!summary_files.empty()) return summarize_files(summary_files, worst);
    if (scenario_arg.empty()) throw sim::BadInput("which scenario? give a file or a name (or --summary FILES)");
    if (jobs == 0) throw sim::BadInput("--jobs: at least 1");
    if (flights == 0) throw sim::BadInput("--flights: at least 1");
    if (duration) sim::checked_option(*duration, "--duration", sim::scenario_key("", "duration"));
    if (!csv_path.empty()) sim::check_output_path(csv_path, "--csv");
    Shard shard = parse_shard(shard_text);
    sim::SweepPlan plan;
    plan.scenario_path = sim::find_scenario(scenario_arg, NANOQUAD_SOURCE_DIR);
    for (const std::string& s : sets) plan.fixed.push_back(sim::parse_override(s));
    for (const std::string& v : varies) {
      try {
        plan.parameters.push_back(sim::parse_swept_parameter(v));
      } catch (const std::invalid_argument& e) {
        throw sim::BadInput(e.what());
      }
    }
    plan.flights = flights;
    plan.first_seed = seed;
    plan.duration_s = duration;
    plan.engine = sim::parse_engine(engine_name);
    if (plan.engine == sim::EngineKind::emulated) sim::check_chip_image(image, "--image");
    plan.image_path = image;
    // Every flight's draws must make a valid scenario: checked before any flies.
    const sim::FlightRange range = sim::shard_range(flights, shard.k, shard.n);
    for (uint64_t i = range.begin; i < range.end; ++i) {
      try {
        sim::sweep_scenario(plan, sim::sweep_flight(plan, i));
      } catch (const sim::ScenarioError& e) {
        throw sim::BadInput("flight " + std::to_string(i) + ": " + e.what());
      }
    }
    std::vector<std::string> names = sim::expectation_names(plan);
    if (names.empty()) throw sim::BadInput(plan.scenario_path + ": the scenario expects nothing, so a sweep has nothing to count");

    std::optional<sim::ProgressLine> progress;
    if (::isatty(2)) progress.emplace(sim::ProgressLine::on_stderr("sweeping", static_cast<double>(range.end - range.begin)));
    std::vector<std::string> rows =
        sim::fly_sweep_rows(plan, range, jobs, [&](uint64_t n) { if (progress) progress->update(static_cast<double>(n)); });
    progress.reset();
    std::string csv = sim::sweep_csv_header(plan, names) + "\n";
    for (const std::string& row : rows) csv += row + "\n";
    if (!csv_path.empty()) {
      std::ofstream out(csv_path, std::ios::binary);
      out << csv;
      if (!out) throw std::runtime_error(csv_path + ": cannot be written");
    }
    // A shard of a sweep with fewer flights than shards may have none.
    const std::string which = range.end > range.begin ? "flights " + std::to_string(range.begin) + ".." +
                                                            std::to_string(range.end - 1)
                                                      : "no flights";
    std::printf("sweep of %s: %s of %llu (shard %llu/%llu), %u at once\n", plan.scenario_path.c_str(), which.c_str(),
                static_cast<unsigned long long>(flights), static_cast<unsigned long long>(shard.k),
                static_cast<unsigned long long>(shard.n), jobs);
    sim::SweepTable table = sim::read_sweep_csv(csv, "the sweep");
    sim::print_sweep_summary(stdout, table, worst);
    if (!csv_path.empty()) std::printf("\nrows  %s (%zu flights)\n", csv_path.c_str(), rows.size());
    for (const sim::SweepTable::Row& r : table.rows)
      if (!r.passed) return sim::kExitCheckFailed;
    return sim::kExitDone;
  });
}
