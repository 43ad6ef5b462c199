// Every shipped scenario flown as a check, on both engines: each states what
// its flight shows, and every expectation must hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "emulated_fixture.h"
#include "flight/expectation_checks.h"
#include "flight_fixture.h"

namespace {

// Makes two parameterised tests, one per engine, from each .toml file directly in the scenarios
// directory; the directory is read as the tests are registered, so a new scenario joins without a
// change here.
std::vector<std::string> shipped_names() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(NANOQUAD_SOURCE_DIR) + "/scenarios"))
    if (entry.path().extension() == ".toml") names.push_back(entry.path().stem().string());
  // A directory iterator gives no set order; sorting keeps the tests in the same order everywhere.
  std::sort(names.begin(), names.end());
  return names;
}

using Case = std::tuple<std::string, sim::EngineKind>;

class ShippedScenario : public ::testing::TestWithParam<Case> {};

TEST_P(ShippedScenario, MeetsWhatItExpects) {
  const auto& [name, engine] = GetParam();
  sim::FlightSetup setup;
  setup.scenario = shipped_scenario(name);
  // With no expectations the loop below would check nothing and the test would pass, so stop
  // before flying.
  ASSERT_FALSE(setup.scenario.expect.empty()) << name << " states no expectations";
  setup.engine = engine;
  setup.image_path = chip_image("firmware");
  sim::FlightRecord record = sim::fly(setup);
  for (const sim::ExpectationResult& r : sim::check_expectations(setup.scenario.expect, record))
    EXPECT_TRUE(r.passed) << name << ": " << r.what << ": " << r.measured << " (limit " << r.limit << ")";
}

INSTANTIATE_TEST_SUITE_P(Shipped, ShippedScenario,
                         ::testing::Combine(::testing::ValuesIn(shipped_names()),
                                            ::testing::Values(sim::EngineKind::native, sim::EngineKind::emulated)),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // GoogleTest takes only letters, digits and underscores here: a file
                           // a-b.toml gives a_b_native and a_b_emulated. Names differing only in -
                           // and _ would collide.
                           std::string name = std::get<0>(info.param);
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name + (std::get<1>(info.param) == sim::EngineKind::native ? "_native" : "_emulated");
                         });

}  // namespace
