// The scenario parser fed arbitrary files.
//
// A file either reads as a scenario or is rejected with a ScenarioError
// whose message is one line naming the file. Any other exception, a crash,
// or a sanitizer report is a finding. The parser keeps no state between
// calls, so nothing needs resetting.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "world/scenario.h"
#include "world/scenario_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    sim::Scenario scenario = sim::parse_scenario(text, "fuzz.toml");
    FUZZ_REQUIRE(!scenario.name.empty());
    FUZZ_REQUIRE(scenario.duration_s > 0 && scenario.duration_s <= sim::scenario_key("", "duration").hi);
    double last = 0;
    for (const sim::StickKeyframe& key : scenario.sticks) {
      FUZZ_REQUIRE(key.at >= last && key.at <= scenario.duration_s);
      last = key.at;
    }
  } catch (const sim::ScenarioError& e) {
    const std::string message = e.what();
    FUZZ_REQUIRE(message.rfind("fuzz.toml:", 0) == 0);
    FUZZ_REQUIRE(message.find_first_of("\n\r") == std::string::npos);
  }
  return 0;
}
