// A sweep's rows are the same however it is flown: one flight at a time,
// on every core, or cut into shards whose rows are concatenated.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "flight/sweep.h"
#include "flight/sweep_runner.h"
#include "flight/sweep_table.h"

namespace {

// 200 short flights of the shipped hover (its first second: start-up and the
// gyro calibration) with the battery's charge and a gyro bias spread, and a
// battery limit that about a third of the charges stay above, so that the
// flights' outcomes differ from row to row.
sim::SweepPlan hover_sweep() {
  sim::SweepPlan plan;
  plan.scenario_path = std::string(NANOQUAD_SOURCE_DIR) + "/scenarios/hover.toml";
  plan.flights = 200;
  plan.first_seed = 7;
  plan.duration_s = 1.0;
  plan.fixed = {{"expect.battery_above", "3.95"}, {"craft.gyro_bias", "[0, 0, 0]"}};
  plan.parameters = {sim::parse_swept_parameter("craft.battery_charge=uniform:0.3,1.0"),
                     sim::parse_swept_parameter("craft.gyro_bias[2]=normal:0,20,-60,60")};
  return plan;
}

std::string summary_of(const sim::SweepPlan& plan, const std::vector<std::string>& rows) {
  std::string csv = sim::sweep_csv_header(plan, sim::expectation_names(plan)) + "\n";
  for (const std::string& r : rows) csv += r + "\n";
  char* text = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  sim::print_sweep_summary(out, sim::read_sweep_csv(csv, "sweep"));
  std::fclose(out);
  std::string printed(text, size);
  free(text);
  return printed;
}

TEST(Sweep, TheSameRowsWithOneJobEveryCoreAndFourShards) {
  const sim::SweepPlan plan = hover_sweep();
  const sim::FlightRange all{0, plan.flights};
  std::vector<std::string> one_job = sim::fly_sweep_rows(plan, all, 1);
  std::vector<std::string> every_core = sim::fly_sweep_rows(plan, all, std::max(2u, std::thread::hardware_concurrency()));
  std::vector<std::string> shards;
  for (uint64_t k = 1; k <= 4; ++k) {
    std::vector<std::string> part = sim::fly_sweep_rows(plan, sim::shard_range(plan.flights, k, 4), 3);
    shards.insert(shards.end(), part.begin(), part.end());
  }
  ASSERT_EQ(one_job.size(), 200u);
  EXPECT_EQ(every_core, one_job);
  EXPECT_EQ(shards, one_job);
  EXPECT_EQ(summary_of(plan, every_core), summary_of(plan, one_job));

  // Row i is flight i with seed 7 + i, and the outcomes differ between rows.
  sim::SweepTable table = sim::read_sweep_csv(sim::sweep_csv_header(plan, sim::expectation_names(plan)) + "\n" + one_job[123], "row");
  ASSERT_EQ(table.rows.size(), 1u);
  EXPECT_EQ(table.rows[0].flight, 123u);
  EXPECT_EQ(table.rows[0].seed, "130");
  std::string summary = summary_of(plan, one_job);
  size_t battery = summary.find("  battery ");
  ASSERT_NE(battery, std::string::npos) << summary;
  unsigned passed = 0, of = 0;
  ASSERT_EQ(std::sscanf(summary.c_str() + summary.find("passed (", battery), "passed (%u of %u)", &passed, &of), 2) << summary;
  EXPECT_EQ(of, 200u);
  EXPECT_GT(passed, 20u);
  EXPECT_LT(passed, 180u);
}

}  // namespace
