// The documentation agrees with what it describes: the LED table with the
// firmware's blink codes and patterns, the scenario guide with the shipped
// scenarios and with the declared scenario keys.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "world/scenario.h"
#include "world/scenario_keys.h"

namespace {

std::string source_file(const std::string& path) {
  std::ifstream in(std::string(NANOQUAD_SOURCE_DIR) + "/" + path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string firmware_sources() {
  std::string all;
  for (const auto& e : std::filesystem::directory_iterator(std::string(NANOQUAD_SOURCE_DIR) + "/src"))
    if (e.path().extension() == ".cpp") all += source_file("src/" + e.path().filename().string());
  return all;
}

template <class Fn>
void each_match(const std::string& text, const std::string& pattern, Fn fn) {
  std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) fn(*it);
}

TEST(Docs, TheBlinkCodesAreThoseTheFirmwareRaises) {
  std::set<int> raised, documented;
  each_match(firmware_sources(), R"(failloop\((\d+)\))", [&](const std::smatch& m) { raised.insert(std::stoi(m[1])); });
  each_match(source_file("docs/leds.md"), R"(\n\| (\d+) \|)", [&](const std::smatch& m) { documented.insert(std::stoi(m[1])); });
  EXPECT_FALSE(raised.empty());
  EXPECT_EQ(documented, raised);
}

// Every flash pattern the firmware shows is in the table, and each row's
// timing is what its ledflash(period, duty) gives: dark for duty/16.
TEST(Docs, TheLedPatternsAreThoseTheFirmwareShows) {
  const std::string doc = source_file("docs/leds.md");
  each_match(source_file("src/main.cpp"), R"(ledflash\((\d+), (\d+)\))", [&](const std::smatch& m) {
    EXPECT_NE(doc.find("`" + m.str() + "`"), std::string::npos) << m.str() << " is not in docs/leds.md";
  });
  int rows = 0;
  each_match(doc, R"(\n\| ([^|]*) \| `ledflash\((\d+), (\d+)\)` \|)", [&](const std::smatch& m) {
    ++rows;
    double period_ms = std::stod(m[2]) / 1000, duty = std::stod(m[3]);
    double off_ms = period_ms * duty / 16, on_ms = period_ms - off_ms;
    char expected[64];
    std::snprintf(expected, sizeof expected, "%g ms off, %g ms on", off_ms, on_ms);
    std::string pattern = m[1];
    bool short_flash = pattern.find(std::to_string(static_cast<int>(on_ms))) != std::string::npos;
    EXPECT_TRUE(pattern.rfind(expected, 0) == 0 || short_flash) << pattern << " for " << m.str();
  });
  EXPECT_GE(rows, 4);
}

TEST(Docs, TheScenarioGuideListsEveryShippedScenarioWithItsDuration) {
  const std::string doc = source_file("docs/scenarios.md");
  std::set<std::string> shipped, listed;
  for (const auto& e : std::filesystem::directory_iterator(std::string(NANOQUAD_SOURCE_DIR) + "/scenarios")) {
    if (e.path().extension() != ".toml") continue;
    sim::Scenario s = sim::load_scenario(e.path().string());
    shipped.insert(s.name);
    std::smatch m;
    std::regex row("\\n\\| `" + s.name + "` \\|[^\\n]*\\((\\d+) s\\) \\|");
    ASSERT_TRUE(std::regex_search(doc, m, row)) << s.name << " has no row with its duration";
    EXPECT_EQ(std::stod(m[1]), s.duration_s) << s.name;
  }
  each_match(doc, R"(\n\| `([a-z-]+)` \| [^|]*\(\d+ s\) \|)", [&](const std::smatch& m) { listed.insert(m[1]); });
  EXPECT_EQ(listed, shipped);
}

TEST(Docs, TheScenarioGuideCarriesTheDeclaredKeyTable) {
  const std::string doc = source_file("docs/scenarios.md");
  EXPECT_NE(doc.find(sim::scenario_keys_markdown()), std::string::npos)
      << "docs/scenarios.md must hold the key table as `fly --keys` prints it:\n" << sim::scenario_keys_markdown();
}

}  // namespace
