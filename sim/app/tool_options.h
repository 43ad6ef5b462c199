// What the command-line tools share: their exit codes, finding a scenario by
// name or path, the checks of options and files made before anything runs,
// and the one place that turns an error into its message and exit code.
#pragma once

#include <array>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "flight/flight.h"
#include "world/scenario_keys.h"

namespace sim {

// The same in every tool and script.
enum ExitCode : int {
  kExitDone = 0,
  kExitCheckFailed = 1,   // a check or expectation failed
  kExitBadInput = 2,      // a bad command line or input file
  kExitInternalError = 3, // the run could not be completed
};

// The --help footer that lists them.
std::string exit_codes_help(const std::string& check_failed_means);

// A bad command line or input file: exit code 2.
class BadInput : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs a tool's body and turns what it throws into a one-line message on
// stderr ("TOOL: what is wrong") and its exit code: BadInput, a bad
// scenario file and a port the live view cannot listen on 2, anything else 3.
int run_tool(const char* tool, const std::function<int()>& body);

// A path to a scenario file: `name_or_path` itself if it is a file, else
// scenarios/NAME.toml in the working folder or in the project's source folder
// (a name that ends in .toml or holds a / is a path only). Throws BadInput
// naming what was looked for.
std::string find_scenario(const std::string& name_or_path, const std::string& source_dir);

// The shipped scenarios (their file names without .toml), sorted.
std::vector<std::string> shipped_scenarios(const std::string& source_dir);

// "native" or "emulated"; throws BadInput for anything else.
EngineKind parse_engine(const std::string& name);

// The value of `option`, checked against the scenario key it stands for;
// throws BadInput "OPTION: what is wrong".
double checked_option(double value, const std::string& option, const ScenarioKey& key);

// Three comma-separated numbers, each checked against `key`; throws BadInput.
std::array<double, 3> parse_triple(const std::string& text, const std::string& option, const ScenarioKey& key);

// A file an option will write: its folder exists and can be written, it is
// not itself a folder, and its name has no control characters. Throws
// BadInput "OPTION: what is wrong".
void check_output_path(const std::string& path, const std::string& option);

// A chip image: a readable ELF file. Throws BadInput "OPTION: PATH ...".
void check_chip_image(const std::string& path, const std::string& option);

// True when `program` is found on PATH as an executable.
bool on_path(const std::string& program);

}  // namespace sim
