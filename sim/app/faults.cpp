// faults: flies the fault campaign (sim/flight/fault_campaign.h) on one or
// both engines and prints the table: per fault what is expected, what each
// engine showed, and the verdict. Exits non-zero when any row fails.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "flight/fault_campaign.h"
#include "tool_options.h"
#include "flight/flight_timeline.h"

namespace {

struct EngineColumn {
  sim::EngineKind kind;
  const char* name;
};

bool is_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A row's name as a file name: letters and digits, the rest dashes.
std::string file_name(const std::string& name) {
  std::string out;
  for (char c : name) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (keep) {
      out += c;
    } else if (!out.empty() && out.back() != '-') {
      out += '-';
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}

bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string verdict_text(const sim::FaultResult& r) {
  if (!r.ran) return "skipped";
  return r.verdict.passed ? "pass" : "FAIL";
}

}  // namespace

// Setting up the options throws only for a fault in their own names.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
  CLI::App app{"Flies the fault campaign and prints each fault's expected and observed outcome."};
  std::string engine_name = "both", group, image = NANOQUAD_CHIP_IMAGE, log_folder;
  bool list = false, timeline = false;
  app.add_option("--engine", engine_name, "native, emulated or both");
  app.add_option("--only", group, "Only the rows of this group (I2C, radio, \"power and clock\", flash, core)");
  app.add_option("--image", image, "The chip image (.elf) for the emulated engine");
  app.add_flag("--list", list, "Print the table's faults and expected outcomes without flying them");
  app.add_flag("--timeline", timeline, "Print each flight's timeline under its row");
  app.add_option("--logs", log_folder, "Write each flight's millisecond log as a CSV file into this folder");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    std::fprintf(stderr, "faults: %s\n", e.what());
    return 2;
  }

  try {
    std::vector<EngineColumn> engines;
    if (engine_name == "both" || engine_name == "native") engines.push_back({sim::EngineKind::native, "native"});
    if (engine_name == "both" || engine_name == "emulated") engines.push_back({sim::EngineKind::emulated, "emulated"});
    if (engines.empty()) throw std::runtime_error("--engine: '" + engine_name + "' is neither native, emulated nor both");
    std::vector<std::string> groups = sim::fault_groups();
    if (!group.empty() && std::find(groups.begin(), groups.end(), group) == groups.end()) {
      std::string known;
      for (const std::string& g : groups) known += (known.empty() ? "" : ", ") + g;
      throw std::runtime_error("--only: no group '" + group + "' (the groups: " + known + ")");
    }
    bool emulated = std::any_of(engines.begin(), engines.end(), [](const EngineColumn& c) { return c.kind == sim::EngineKind::emulated; });
    if (!log_folder.empty() && !is_folder(log_folder)) throw std::runtime_error("--logs: no folder " + log_folder);
    if (!list && emulated && !is_file(image)) throw std::runtime_error("--image: no chip image at " + image + " (build the chip preset)");

    int failed = 0, rows = 0;
    double host_total = 0, flight_total = 0;
    std::string shown_group;
    for (const sim::FaultRow& row : sim::fault_campaign()) {
      if (!group.empty() && row.group != group) continue;
      ++rows;
      if (row.group != shown_group) {
        shown_group = row.group;
        std::printf("\n== %s ==\n", row.group.c_str());
      }
      std::printf("\n%s\n  injected: %s\n  expected: %s\n", row.name.c_str(), row.injected.c_str(), row.expected.c_str());
      if (list) continue;
      for (const EngineColumn& engine : engines) {
        std::fflush(stdout);
        sim::FaultResult r = sim::run_fault(row, engine.kind, image);
        if (r.ran && !r.verdict.passed) ++failed;
        host_total += r.host_s;
        flight_total += r.flight_s;
        std::printf("  %-8s  %-7s %s", engine.name, verdict_text(r).c_str(), r.verdict.observed.c_str());
        if (r.ran) std::printf("  (%.1f s flown in %.1f s)", r.flight_s, r.host_s);
        std::printf("\n");
        if (!log_folder.empty() && r.ran) {
          sim::write_csv(log_folder + "/" + file_name(row.name) + "-" + engine.name + ".csv", r.record.rows);
        }
        if (timeline && r.ran) {
          std::vector<sim::TimelineEvent> events = sim::timeline_from_log(r.record.rows);
          events.insert(events.end(), r.record.events.begin(), r.record.events.end());
          sim::print_timeline(stdout, events, r.record.probes);
        }
      }
    }
    if (list) return 0;
    std::printf("\n%d of %d rows x %zu engine(s) failed; %.0f s flown in %.0f s\n", failed, rows, engines.size(),
                flight_total, host_total);
    return failed == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "faults: %s\n", e.what());
    return 1;
  }
}
