// The documentation agrees with what it describes: the LED table with the
// firmware's blink codes and patterns, the scenario guide with the shipped
// scenarios and with the declared scenario keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <vector>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "world/scenario.h"
#include "world/scenario_keys.h"

namespace {

// A file that cannot be opened reads as an empty string and raises no error, so a caller notices
// it only by finding nothing in the text.
std::string source_file(const std::string& path) {
  std::ifstream in(std::string(NANOQUAD_SOURCE_DIR) + "/" + path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Joins only the .cpp files directly inside src, in whatever order the directory lists them, so
// callers must not depend on that order.
std::string firmware_sources() {
  std::string all;
  for (const auto& e : std::filesystem::directory_iterator(std::string(NANOQUAD_SOURCE_DIR) + "/src"))
    if (e.path().extension() == ".cpp") all += source_file("src/" + e.path().filename().string());
  return all;
}

// The numbers in each "NAME(A, B, ...)" call written with literal numbers.
std::vector<std::vector<long>> calls(const std::string& text, const std::string& name) {
  std::vector<std::vector<long>> out;
  // The search is for bare text, so a declaration such as name(int x) is found as well; it yields
  // no number and is dropped below.
  for (size_t at = text.find(name + "("); at != std::string::npos; at = text.find(name + "(", at + 1)) {
    std::vector<long> numbers;
    size_t i = at + name.size() + 1;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      size_t end = i;
      // stol leaves in end the number of characters it read, counted from i. "ledflash(500000, 8)"
      // thus gives {500000, 8}.
      numbers.push_back(std::stol(text.substr(i), &end));
      i += end;
      if (text.compare(i, 2, ", ") == 0) i += 2;
    }
    // A call with some other argument, as in (500000, duty), does not reach its bracket here and
    // is left out. Each list returned holds at least one number, which lets callers read c[0].
    if (!numbers.empty() && i < text.size() && text[i] == ')') out.push_back(numbers);
  }
  return out;
}

// The cells of each Markdown table row: "| a | b |" gives {"a", "b"}.
std::vector<std::vector<std::string>> table_rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // A separator line such as |---|---| has no space after its first bar and is skipped.
    if (line.rfind("| ", 0) != 0) continue;
    std::vector<std::string> cells;
    // Without its first bar the line gives no empty leading cell, and getline adds none after the
    // closing bar.
    std::istringstream parts(line.substr(1));
    std::string cell;
    while (std::getline(parts, cell, '|')) {
      size_t a = cell.find_first_not_of(' '), b = cell.find_last_not_of(' ');
      cells.push_back(a == std::string::npos ? "" : cell.substr(a, b - a + 1));
    }
    rows.push_back(cells);
  }
  return rows;
}

bool all_digits(const std::string& s) {
  // isdigit is undefined for negative values, which bytes of non-ASCII text can be as plain char;
  // hence the cast. An empty cell is refused because stol would throw on it.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

TEST(Docs, TheBlinkCodesAreThoseTheFirmwareRaises) {
  std::set<long> raised, documented;
  for (const auto& c : calls(firmware_sources(), "failloop")) raised.insert(c[0]);
  for (const auto& row : table_rows(source_file("docs/leds.md")))
    if (all_digits(row[0])) documented.insert(std::stol(row[0]));
  // Two empty sets would compare equal, so an unreadable source directory or a renamed function
  // must fail here.
  EXPECT_FALSE(raised.empty());
  EXPECT_EQ(documented, raised);
}

// Every flash pattern the firmware shows is in the table, and each row's
// timing is what its ledflash(period, duty) gives: dark for duty/16.
TEST(Docs, TheLedPatternsAreThoseTheFirmwareShows) {
  const std::string doc = source_file("docs/leds.md");
  for (const auto& c : calls(source_file("src/main.cpp"), "ledflash")) {
    std::string call = "`ledflash(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ")`";
    EXPECT_NE(doc.find(call), std::string::npos) << call << " is not in docs/leds.md";
  }
  int rows = 0;
  for (const auto& row : table_rows(doc)) {
    std::vector<std::vector<long>> call = calls(row[1], "ledflash");
    // Headings and rows that do not name exactly one literal call carry no timing to check.
    if (call.size() != 1) continue;
    ++rows;
    // The period is in microseconds. ledflash(500000, 8) has a period of 500 ms and is dark for
    // 500 * 8 / 16 = 250 ms, so its row must begin "250 ms off, 250 ms on".
    double period_ms = static_cast<double>(call[0][0]) / 1000, duty = static_cast<double>(call[0][1]);
    double off_ms = period_ms * duty / 16, on_ms = period_ms - off_ms;
    char both[96], flash[96];
    std::snprintf(both, sizeof both, "%g ms off, %g ms on", off_ms, on_ms);
    std::snprintf(flash, sizeof flash, "%g ms flash every %g s (%g ms off)", on_ms, period_ms / 1000, off_ms);
    // The first wording may be followed by more text; the second must fill the cell.
    EXPECT_TRUE(row[0].rfind(both, 0) == 0 || row[0] == flash) << row[0] << " for " << row[1];
  }
  // Keeps the loop from passing on a table in which it recognised next to nothing.
  EXPECT_GE(rows, 4);
}

TEST(Docs, TheScenarioGuideListsEveryShippedScenarioWithItsDuration) {
  std::map<std::string, double> shipped, listed;
  for (const auto& e : std::filesystem::directory_iterator(std::string(NANOQUAD_SOURCE_DIR) + "/scenarios")) {
    if (e.path().extension() != ".toml") continue;
    sim::Scenario s = sim::load_scenario(e.path().string());
    shipped[s.name] = s.duration_s;
  }
  for (const auto& row : table_rows(source_file("docs/scenarios.md"))) {
    if (row.size() < 2 || row[0].size() < 3 || row[0].front() != '`') continue;
    // The duration has to close the cell: "Hover in place (12 s)" gives 12, while a bracket in
    // mid-sentence makes the row be skipped.
    size_t open = row[1].rfind(" ("), close = row[1].rfind(" s)");
    if (open == std::string::npos || close == std::string::npos || close + 3 != row[1].size()) continue;
    listed[row[0].substr(1, row[0].size() - 2)] = std::stod(row[1].substr(open + 2));
  }
  // Comparing whole maps catches a scenario missing from the guide, a row without a scenario and a
  // differing duration alike.
  EXPECT_EQ(listed, shipped) << "docs/scenarios.md's table of shipped scenarios, (duration) at the end of each row";
}

TEST(Docs, TheScenarioGuideCarriesTheDeclaredKeyTable) {
  const std::string doc = source_file("docs/scenarios.md");
  // The match is verbatim, so even a change of spacing in the guide's table fails.
  EXPECT_NE(doc.find(sim::scenario_keys_markdown()), std::string::npos)
      << "docs/scenarios.md must hold the key table as `fly --keys` prints it:\n" << sim::scenario_keys_markdown();
}

}  // namespace
