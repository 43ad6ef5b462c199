// The fault campaign (sim/flight/fault_campaign.h): every row of the table
// on both engines, each a test case of its own. The `faults` tool prints the
// same table.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "emulated_fixture.h"
#include "flight/fault_campaign.h"

namespace {

struct FaultCase {
  size_t row;
  sim::EngineKind engine;
};

void PrintTo(const FaultCase& c, std::ostream* out) {
  *out << sim::fault_campaign()[c.row].name << " on the " << (c.engine == sim::EngineKind::native ? "native" : "emulated")
       << " engine";
}

std::vector<FaultCase> every_case() {
  std::vector<FaultCase> cases;
  for (size_t i = 0; i < sim::fault_campaign().size(); ++i) {
    cases.push_back({i, sim::EngineKind::native});
    cases.push_back({i, sim::EngineKind::emulated});
  }
  return cases;
}

// "power cut after word 3 of 10" on the emulated engine: flash_power_cut_after_word_3_of_10_emulated
std::string case_name(const ::testing::TestParamInfo<FaultCase>& info) {
  const sim::FaultRow& row = sim::fault_campaign()[info.param.row];
  std::string name;
  for (char c : row.group + " " + row.name) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (keep) {
      name += c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  if (name.back() != '_') name += '_';
  return name + (info.param.engine == sim::EngineKind::native ? "native" : "emulated");
}

class FaultCampaign : public ::testing::TestWithParam<FaultCase> {};

INSTANTIATE_TEST_SUITE_P(Table, FaultCampaign, ::testing::ValuesIn(every_case()), case_name);

}  // namespace

TEST_P(FaultCampaign, TheObservedOutcomeIsTheExpectedOne) {
  const sim::FaultRow& row = sim::fault_campaign()[GetParam().row];
  if (GetParam().engine == sim::EngineKind::native && !row.emulated_only.empty()) {
    GTEST_SKIP() << "emulated engine only: " << row.emulated_only;
  }
  sim::FaultResult r = sim::run_fault(row, GetParam().engine, chip_image("firmware"));
  EXPECT_TRUE(r.verdict.passed) << "injected: " << row.injected << "\nexpected: " << row.expected
                                << "\nobserved: " << r.verdict.observed;
  std::printf("[ observed ] %s\n", r.verdict.observed.c_str());
}
