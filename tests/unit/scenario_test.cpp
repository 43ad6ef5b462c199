/*
 * Checks how scenario text in TOML becomes a Scenario, a one-line ScenarioError or a list of
 * warnings. Most tests hand parse_scenario a small text and look at the fields it returns; the
 * tests of bad input go through error_of and compare the message, so its wording, line number and
 * field path are fixed here too. Others walk the shipped scenario files and the documentation
 * under NANOQUAD_SOURCE_DIR, so an edit there can fail a test here. The range test builds its
 * files from scenario_keys(), the parser's own declarations. The last group follows the [craft]
 * tables on into craft_with, where overrides meet a named parameter set.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "world/craft_models.h"
#include "world/scenario.h"
#include "world/scenario_keys.h"

namespace {

using sim::parse_scenario;
using sim::Scenario;
using sim::ScenarioError;

std::filesystem::path scenario_dir() { return std::filesystem::path(NANOQUAD_SOURCE_DIR) / "scenarios"; }

// Turns the outcome into a string, so that tables of cases can compare it directly; accepted text
// gives "(no error)", which the range test relies on for valid values. Only ScenarioError is
// caught: an exception of another type escapes and fails the test.
std::string error_of(const std::string& text, const std::string& file = "bad.toml") {
  try {
    parse_scenario(text, file);
  } catch (const ScenarioError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(ShippedScenarios, AllParseAndKeepTheStartQuiet) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(scenario_dir())) {
    if (entry.path().extension() != ".toml") continue;
    SCOPED_TRACE(entry.path().filename().string());
    Scenario s;
    // The ASSERT leaves the test at the first file that does not load, so the files after it, in
    // whatever order the directory gives them, go unchecked until that one is mended.
    ASSERT_NO_THROW(s = sim::load_scenario(entry.path().string()));
    names.insert(s.name);
    // A file without a name takes its stem as name, so this fails only where a written name
    // differs from the file's.
    EXPECT_EQ(s.name, entry.path().stem().string());
    EXPECT_FALSE(s.description.empty());
    // A warning does not stop parsing, but a shipped scenario must load without one.
    for (const std::string& w : s.warnings) ADD_FAILURE() << w;
    // The gyro calibrates for about 2 s after power-on and bind takes about
    // 2 s after the transmitter comes on: nothing moves the sticks before 4 s
    // or before data packets can flow.
    double quiet_until = 4.0;
    // The later of the two limits counts: power-on at 0.5 s gives 2.5 s, so 4 s stays, while
    // power-on at 3 s moves the limit to 5 s. A transmitter that is never switched on has no time
    // here and keeps 4 s.
    if (s.transmitter.power_on_s) quiet_until = std::max(quiet_until, *s.transmitter.power_on_s + 2.0);
    // The sticks also hold the keyframes made from gestures, so those are held to the same limit
    // as the ones written by hand.
    for (const auto& k : s.sticks) EXPECT_GE(k.at, quiet_until) << "stick keyframe at " << k.at;
    for (const auto& h : s.altitude_hold) EXPECT_GE(h.from, quiet_until) << "altitude hold from " << h.from;
    for (const auto& g : s.gestures) EXPECT_GE(g.at, quiet_until) << "gesture at " << g.at;
    for (const auto& d : s.disturbances) EXPECT_GE(d.at, quiet_until) << "disturbance at " << d.at;
  }
  // The check goes one way: a new scenario file needs no entry here, but removing or renaming one
  // of these fails.
  std::set<std::string> expected{"demo", "hover", "rate-steps", "level", "inverted", "failsafe", "calibrate"};
  for (const std::string& name : expected) EXPECT_TRUE(names.count(name)) << name << " is missing";
}

TEST(ShippedScenarios, TheDocumentedExampleIsAValidFile) {
  std::ifstream doc(std::filesystem::path(NANOQUAD_SOURCE_DIR) / "docs" / "scenarios.md");
  ASSERT_TRUE(doc.good());
  std::string line, example;
  bool inside = false;
  while (std::getline(doc, line)) {
    // A line that is exactly the toml fence opens a block and any other line starting with three
    // backquotes closes it; the fences themselves are not copied. Several toml blocks would be
    // joined into one text, so together they must form one valid file.
    if (line == "```toml") inside = true;
    else if (line.rfind("```", 0) == 0) inside = false;
    else if (inside) example += line + "\n";
  }
  // Without this, a page that lost its toml block would show up as a parse error about a missing
  // duration.
  ASSERT_FALSE(example.empty());
  Scenario s;
  try {
    s = parse_scenario(example, "docs/scenarios.md");
  } catch (const ScenarioError& e) {
    FAIL() << e.what();
  }
  // These counts belong to the documented example and change with it. They also show that its
  // later tables were really read.
  EXPECT_EQ(s.gestures.size(), 1u);
  EXPECT_EQ(s.altitude_hold.size(), 1u);
}

TEST(ScenarioFile, ReadsEveryField) {
  // The values differ from the defaults tested below, so a key that is read but not stored shows.
  // The clock offset of 4294000000 is close to the 32-bit maximum of 4294967295 and would not fit
  // a signed 32-bit integer.
  const char* text = R"(
name = "all"
description = "every field"
duration = 30
seed = 7
[craft]
battery_charge = 0.8
gyro_bias = [1, -2.5, 3]
sensor_identity = 0x72
clock_offset_us = 4294000000
battery_resistance = 0.9
[transmitter]
power_on = 0.5
[[transmitter.events]]
at = 10
packet_loss = 0.25
corruption = 0.1
[[transmitter.events]]
at = 12
power = "off"
wrong_checksum = true
[pilot]
hover_command = 0.45
[[sticks]]
at = 5
throttle = 0.7
yaw = -0.5
ramp = true
[[switches]]
at = 1
level = true
headless = true
[[switches]]
at = 2
high_rate = true
return_home = false
[[altitude_hold]]
from = 6
until = 8
altitude = 1.5
climb_rate = 0.4
[[disturbances]]
at = 7
duration = 0.1
force = [0, 0, -0.1]
[[power_cycles]]
at = 20
off_for = 2
[faults]
sensor_dead = true
i2c = { stuck_after = 3, line = "sda" }
)";
  Scenario s = parse_scenario(text, "all.toml");
  EXPECT_EQ(s.name, "all");
  EXPECT_EQ(s.description, "every field");
  EXPECT_EQ(s.duration_s, 30);
  EXPECT_EQ(s.seed, 7u);
  EXPECT_EQ(s.start.battery_charge, 0.8);
  EXPECT_EQ(s.start.gyro_bias_counts, (std::array<double, 3>{1, -2.5, 3}));
  EXPECT_EQ(s.start.sensor_identity, 0x72);
  EXPECT_EQ(s.start.clock_offset_us, 4294000000u);
  EXPECT_EQ(s.start.battery_resistance_ohm, 0.9);
  ASSERT_TRUE(s.transmitter.power_on_s);
  EXPECT_EQ(*s.transmitter.power_on_s, 0.5);
  ASSERT_EQ(s.transmitter.events.size(), 2u);
  EXPECT_EQ(s.transmitter.events[0].packet_loss, 0.25);
  EXPECT_EQ(s.transmitter.events[0].corruption, 0.1);
  // The event at 10 s does not mention power, and the parser must not read that silence as "on";
  // the one at 12 s says "off" outright.
  EXPECT_FALSE(s.transmitter.events[0].powered);
  EXPECT_EQ(s.transmitter.events[1].powered, false);
  EXPECT_EQ(s.transmitter.events[1].wrong_checksum, true);
  EXPECT_EQ(s.hover_command, 0.45);
  ASSERT_EQ(s.sticks.size(), 1u);
  EXPECT_EQ(s.sticks[0].throttle, 0.7);
  EXPECT_EQ(s.sticks[0].yaw, -0.5);
  EXPECT_FALSE(s.sticks[0].roll);
  EXPECT_TRUE(s.sticks[0].ramp);
  ASSERT_EQ(s.switches.size(), 2u);
  EXPECT_EQ(s.switches[0].level, true);
  EXPECT_EQ(s.switches[0].headless, true);
  EXPECT_FALSE(s.switches[0].high_rate);
  EXPECT_EQ(s.switches[1].return_home, false);
  ASSERT_EQ(s.altitude_hold.size(), 1u);
  EXPECT_EQ(s.altitude_hold[0].altitude_m, 1.5);
  EXPECT_EQ(s.altitude_hold[0].climb_rate_m_s, 0.4);
  ASSERT_EQ(s.disturbances.size(), 1u);
  EXPECT_EQ(s.disturbances[0].force_n, (std::array<double, 3>{0, 0, -0.1}));
  // A disturbance needs a torque or a force, not both; the one left out is zero on each axis.
  EXPECT_EQ(s.disturbances[0].torque_nm, (std::array<double, 3>{0, 0, 0}));
  ASSERT_EQ(s.power_cycles.size(), 1u);
  EXPECT_EQ(s.power_cycles[0].off_for_s, 2);
  // Faults are stored flat and as text: the inline table's keys are joined to its name with a dot,
  // the boolean and the integer become "true" and "3", and the string loses its quotes.
  EXPECT_EQ(s.faults, (std::map<std::string, std::string>{
                          {"sensor_dead", "true"}, {"i2c.stuck_after", "3"}, {"i2c.line", "sda"}}));
}

TEST(ScenarioFile, DefaultsForAMinimalFile) {
  Scenario s = parse_scenario("duration = 5\n", "some/dir/quiet.toml");
  // With no name given, the directory and the extension are dropped from the path:
  // "some/dir/quiet.toml" becomes "quiet".
  EXPECT_EQ(s.name, "quiet");
  EXPECT_EQ(s.seed, 1u);
  EXPECT_EQ(s.start.battery_charge, 1.0);
  EXPECT_EQ(s.start.sensor_identity, 0x68);
  EXPECT_EQ(s.start.clock_offset_us, 0u);
  EXPECT_FALSE(s.start.battery_resistance_ohm);
  // power_on has three forms: left out means on from 0 s, a number is the time, and false leaves
  // power_on_s without a value. Code that reads the time must check for it first.
  ASSERT_TRUE(s.transmitter.power_on_s);
  EXPECT_EQ(*s.transmitter.power_on_s, 0.0);
  EXPECT_EQ(s.hover_command, 0.28);
  EXPECT_FALSE(parse_scenario("duration = 5\n[transmitter]\npower_on = false\n", "x").transmitter.power_on_s);
}

TEST(ScenarioFile, BadValuesGiveOneLineNamingFileLineAndField) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"description = \"x\"\n", "bad.toml:1: duration: missing"},
      {"duration = 0\n", "bad.toml:1: duration: must be greater than 0, found 0"},
      {"duration = \"long\"\n", "bad.toml:1: duration: expected a number, found a string"},
      {"duration = 5\nseed = 1.5\n", "bad.toml:2: seed: expected an integer, found a number"},
      {"duration = 5\n\ndurration = 3\n",
       "bad.toml:3: durration: unknown key (known here: name, description, duration, seed, craft, transmitter, pilot, "
       "sticks, switches, altitude_hold, gestures, disturbances, power_cycles, faults)"},
      {"duration = 5\n[[sticks]]\nat = 1\nrol = 0.5\n",
       "bad.toml:4: sticks[1].rol: unknown key (known here: at, roll, pitch, yaw, throttle, ramp)"},
      {"duration = 5\n[[sticks]]\nat = 1\nroll = 0.5\n[[sticks]]\nat = 2\nroll = 1.5\n",
       "bad.toml:7: sticks[2].roll: must be between -1 and 1, found 1.5"},
      {"duration = 5\n[[sticks]]\nat = 1\nthrottle = -0.1\n",
       "bad.toml:4: sticks[1].throttle: must be between 0 and 1, found -0.1"},
      {"duration = 5\n[[sticks]]\nat = 1\nroll = \"left\"\n",
       "bad.toml:4: sticks[1].roll: expected a number, found a string"},
      {"duration = 5\n[[sticks]]\nat = 1\nroll = nan\n", "bad.toml:4: sticks[1].roll: must be a finite number"},
      {"duration = 5\n[[sticks]]\nat = 2\nroll = 0.1\n[[sticks]]\nat = 1\nroll = 0\n",
       "bad.toml:6: sticks[2].at: out of time order: 1 s comes after the keyframe before at 2 s"},
      {"duration = 5\n[[sticks]]\nat = 5\nroll = 0.1\n",
       "bad.toml:3: sticks[1].at: must be at least 0 and less than the duration (5 s), found 5"},
      {"duration = 5\n[[sticks]]\nroll = 0.1\n", "bad.toml:2: sticks[1].at: missing"},
      {"duration = 5\n[[sticks]]\nat = 1\nramp = true\n",
       "bad.toml:2: sticks[1]: a keyframe needs at least one of roll, pitch, yaw, throttle"},
      {"duration = 5\n[[switches]]\nat = 1\nlevel = 1\n",
       "bad.toml:4: switches[1].level: expected true or false, found an integer"},
      {"duration = 5\n[[switches]]\nat = 1\nflip = true\n",
       "bad.toml:4: switches[1].flip: unknown key (known here: at, level, high_rate, headless, return_home)"},
      {"duration = 5\nsticks = 3\n", "bad.toml:2: sticks: expected [[sticks]] entries, found an integer"},
      {"duration = 5\n[craft]\nbattery_charge = 1.2\n",
       "bad.toml:3: craft.battery_charge: must be between 0 and 1, found 1.2"},
      {"duration = 5\n[craft]\ngyro_bias = [1, 2]\n",
       "bad.toml:3: craft.gyro_bias: expected an array of three numbers [x, y, z]"},
      {"duration = 5\n[craft]\ngyro_bias = [1, true, 2]\n",
       "bad.toml:3: craft.gyro_bias: element 2: expected a number, found true or false"},
      {"duration = 5\n[craft]\nsensor_identity = 300\n",
       "bad.toml:3: craft.sensor_identity: must be between 0 and 255, found 300"},
      {"duration = 5\n[craft]\nclock_offset_us = -1\n",
       "bad.toml:3: craft.clock_offset_us: must be between 0 and 4294967295, found -1"},
      {"duration = 5\n[craft.extra]\nx = 1\n",
       "bad.toml:2: craft.extra: unknown table (known: motor, battery, vibration, sensor, crash)"},
      {"duration = 5\n[craft]\nbattery_resistance = 0\n",
       "bad.toml:3: craft.battery_resistance: must be between 0.01 and 5, found 0"},
      {"duration = 5\n[transmitter]\npower_on = true\n",
       "bad.toml:3: transmitter.power_on: give the time in seconds, or false for a transmitter never switched on"},
      {"duration = 5\n[[transmitter.events]]\nat = 1\npacket_loss = 1.5\n",
       "bad.toml:4: transmitter.events[1].packet_loss: must be between 0 and 1, found 1.5"},
      {"duration = 5\n[[transmitter.events]]\nat = 1\npower = \"maybe\"\n",
       "bad.toml:4: transmitter.events[1].power: must be \"on\" or \"off\", found \"maybe\""},
      {"duration = 5\n[[transmitter.events]]\nat = 1\n",
       "bad.toml:2: transmitter.events[1]: an event needs at least one of power, packet_loss, corruption, "
       "wrong_checksum"},
      {"duration = 5\n[pilot]\nhover_command = 1\n", "bad.toml:3: pilot.hover_command: must be between 0.1 and 0.9, found 1"},
      {"duration = 5\n[[altitude_hold]]\nfrom = 2\nuntil = 2\naltitude = 1\n",
       "bad.toml:4: altitude_hold[1].until: must be after from (2 s) and at most the duration (5 s), found 2"},
      {"duration = 5\n[[altitude_hold]]\nfrom = 1\nuntil = 3\naltitude = 1\n[[altitude_hold]]\nfrom = 2\nuntil = 4\n"
       "altitude = 0\n",
       "bad.toml:7: altitude_hold[2].from: overlaps the segment before, which holds until 3 s"},
      {"duration = 5\n[[altitude_hold]]\nfrom = 1\nuntil = 3\n", "bad.toml:2: altitude_hold[1].altitude: missing"},
      {"duration = 5\n[[altitude_hold]]\nfrom = 1\nuntil = 3\naltitude = 1\nclimb_rate = 0\n",
       "bad.toml:6: altitude_hold[1].climb_rate: must be greater than 0, found 0"},
      {"duration = 9\n[[gestures]]\nat = 1\ngesture = \"loop\"\n",
       "bad.toml:4: gestures[1].gesture: unknown gesture \"loop\" (known: \"aux4-off\", \"aux4-on\", \"calibrate\", "
       "\"aux5-toggle\")"},
      {"duration = 4\n[[gestures]]\nat = 1\ngesture = \"calibrate\"\n",
       "bad.toml:3: gestures[1].at: the gesture takes 3.25 s and would end after the flight (4 s)"},
      {"duration = 9\n[[altitude_hold]]\nfrom = 1\nuntil = 3\naltitude = 1\n[[gestures]]\nat = 2.5\n"
       "gesture = \"calibrate\"\n",
       "bad.toml:7: gestures[1].at: a gesture is made on the ground, but the altitude hold from 1 s to 3 s overlaps it"},
      {"duration = 9\n[[gestures]]\nat = 1\ngesture = \"calibrate\"\n[[sticks]]\nat = 3\npitch = 0.5\n",
       "bad.toml:6: sticks[1].at: sets roll or pitch during the \"calibrate\" gesture from 1 s to 4.25 s"},
      {"duration = 5\n[[disturbances]]\nat = 1\nduration = 0\ntorque = [0, 0, 1e-4]\n",
       "bad.toml:4: disturbances[1].duration: must be greater than 0, found 0"},
      {"duration = 5\n[[disturbances]]\nat = 1\nduration = 0.1\n",
       "bad.toml:2: disturbances[1]: a disturbance needs a torque or a force"},
      {"duration = 9\n[[power_cycles]]\nat = 1\noff_for = 2\n[[power_cycles]]\nat = 2\noff_for = 1\n",
       "bad.toml:6: power_cycles[2].at: comes before the board is back on from the power cycle before (3 s)"},
  };
  // Some limits come from other entries. A calibrate gesture takes 3.25 s, so from 1 s it ends at
  // 4.25 s: too late for a 4 s flight, and a pitch keyframe at 3 s falls inside it. A power cycle
  // at 1 s with off_for = 2 ends at 3 s, so the next may not come at 2 s.
  for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

TEST(ScenarioFile, SyntaxErrorsNameTheirLine) {
  std::string error = error_of("duration = 5\n[[sticks]]\nat = = 2\n");
  // rfind with position 0 tests for a prefix. Only the file, the line and "syntax" are fixed; the
  // rest of the message may be worded freely as long as it stays on one line.
  EXPECT_EQ(error.rfind("bad.toml:3: syntax: ", 0), 0u) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

// Elsewhere an unknown key is an error, but under [faults] the parser keeps it, so a misspelt
// fault name is not reported here. A dotted key ends up in the same flat form as an inline table.
TEST(ScenarioFile, UnknownKeysUnderFaultsAreKept) {
  Scenario s = parse_scenario("duration = 5\n[faults]\nanything = 1.5\nnested.deeper = \"x\"\n", "f.toml");
  EXPECT_EQ(s.faults, (std::map<std::string, std::string>{{"anything", "1.5"}, {"nested.deeper", "x"}}));
}

TEST(ScenarioFile, MissingFileIsOneLine) {
  try {
    sim::load_scenario("/nonexistent/dir/none.toml");
    FAIL() << "no error";
  } catch (const ScenarioError& e) {
    // Nothing has been read yet, so the message has the path as it was given and the system's
    // reason, but no line number.
    EXPECT_EQ(std::string(e.what()), "/nonexistent/dir/none.toml: cannot be read: No such file or directory");
  }
}

TEST(ScenarioFile, GesturesBecomeRollAndPitchKeyframesInTimeOrder) {
  Scenario s = parse_scenario(
      "duration = 20\n[[sticks]]\nat = 2\nthrottle = 0.5\n[[gestures]]\nat = 5\ngesture = \"aux4-off\"\n"
      "[[sticks]]\nat = 8.25\nroll = 0.3\n",
      "g.toml");
  ASSERT_EQ(s.gestures.size(), 1u);
  // Equal times are allowed, since the gesture's last keyframe and the hand-written one both lie
  // at 8.25 s (5 s + 3.25 s). Sorting must therefore keep the order of equal times, with the
  // hand-written one last.
  for (size_t i = 1; i < s.sticks.size(); ++i) EXPECT_LE(s.sticks[i - 1].at, s.sticks[i].at);
  // The hand-written keyframe at the gesture's end comes after the gesture's
  // own centring at that moment, so it wins.
  EXPECT_EQ(s.sticks.back().at, 8.25);
  EXPECT_EQ(s.sticks.back().roll, 0.3);
}

// The separator goes before each part except the first: "a" three times with "." gives "a.a.a",
// and zero times gives an empty string.
std::string repeated(const std::string& part, int times, const std::string& separator) {
  std::string out;
  for (int i = 0; i < times; ++i) out += (i ? separator : "") + part;
  return out;
}

// Deep nesting is refused before the TOML library recurses into it: a file of
// dotted keys 15 000 levels deep once overflowed the reader's stack.
TEST(ScenarioFile, NestingDeeperThanTheLimitIsOneLineError) {
  const std::string deep = repeated("a", 15000, ".");
  // One part over what is allowed: under [faults], 33 parts are refused here and 32 are accepted
  // in the next test. Counting faults itself and leaving out the last part, which is the key, that
  // makes 33 and 32 nested tables.
  const std::string thirty_three = repeated("a", 33, ".");
  const char* expected_tail = ": syntax: tables nested more than 32 levels deep";
  struct Case {
    std::string text;
    unsigned line;
  } cases[] = {
      {"duration = 5\n[faults]\n" + deep + " = 1\n", 3},
      {"duration = 5\n" + deep + " = 1\n", 2},
      {"duration = 5\n[" + deep + "]\nx = 1\n", 2},
      {"duration = 5\n" + repeated("\"q\"", 40, " . ") + " = 1\n", 2},
      {"duration = 5\n[faults]\nx = " + repeated("{a.a = ", 20, "") + "1" + repeated("}", 20, "") + "\n", 3},
      {"duration = 5\n[faults." + repeated("b", 20, ".") + "]\n" + repeated("c", 20, ".") + " = 1\n", 3},
      {"duration = 5\n[faults]\n" + repeated("1", 40, ".") + " = 1\n", 3},
      {"duration = 5\n[faults]\n" + thirty_three + " = 1\n", 3},
  };
  // The depth has to add up across forms of nesting. The 20 inline tables each add two levels
  // through "a.a", and a header with 20 parts is followed by a key with 20 more, so neither piece
  // passes 32 alone. Quoted parts with spaces around the dots count as well, and so do parts made
  // of digits, which are keys when left of the equals sign.
  for (const Case& c : cases) {
    std::string error = error_of(c.text);
    // The failure output is cut to 80 characters because the deepest texts run to about 30 000.
    EXPECT_EQ(error, "bad.toml:" + std::to_string(c.line) + expected_tail) << c.text.substr(0, 80);
  }
}

TEST(ScenarioFile, DotsInStringsNumbersAndCommentsAreNoNesting) {
  const std::string dots(5000, '.');
  // Each place where a dot does not nest holds far more than 32 of them: a basic string, a
  // comment, a literal string, a multi-line string and an array of 500 decimals. A depth check
  // that misses the end of one of these would count wrongly from there on. The last line is real
  // nesting, just within the limit.
  std::string text = "duration = 5.5\ndescription = \"" + dots + "\"\n# " + dots + "\nname = '" + dots + "'\n" +
                     "[faults]\nlong = \"\"\"\n" + dots + "\n" + dots + "\"\"\"\nnumbers = [" +
                     repeated("1.5", 500, ", ") + "]\n" + repeated("a", 32, ".") + " = 1\n";
  Scenario s;
  ASSERT_NO_THROW(s = parse_scenario(text, "dots.toml"));
  EXPECT_EQ(s.description, dots);
}

// Every number and integer key refuses what lies outside its declared range,
// and names the field; the same declarations give the tools their limits.
TEST(ScenarioFile, EachDeclaredRangeIsEnforced) {
  for (const sim::ScenarioKey& key : sim::scenario_keys()) {
    if (key.type != sim::KeyType::number && key.type != sim::KeyType::integer) continue;
    // Skips keys of nested tables, for which the builder below has no companions, and "until",
    // whose limits depend on from and the duration and not on a fixed range.
    if (key.table.find('.') != std::string_view::npos || key.name == "until") continue;
    SCOPED_TRACE(key.path());
    bool list = key.table == "sticks" || key.table == "altitude_hold" || key.table == "disturbances" ||
                key.table == "power_cycles";
    // Builds the smallest file in which the tested key is the only thing that can be wrong. When a
    // table gains a required key, it must be added here, or the parser may complain about that
    // instead of the range.
    auto file_with = [&](double v) {
      char value[64];
      // "%.17g" keeps a double exactly, so a value just past a limit is not rounded back onto it.
      // "%.0f" writes an integer without a point or exponent, which TOML would read as a float.
      std::snprintf(value, sizeof value, key.type == sim::KeyType::integer ? "%.0f" : "%.17g", v);
      // TOML refuses a key given twice, so the usual duration is left out when duration itself is
      // tested.
      std::string text = key.name == "duration" && key.table.empty() ? "" : "duration = 600\n";
      if (list) text += "[[" + std::string(key.table) + "]]\n";
      else if (!key.table.empty()) text += "[" + std::string(key.table) + "]\n";
      if (list && key.table != "altitude_hold") text += "at = 1\n";
      if (key.table == "altitude_hold") text += "from = 1\nuntil = 2\n" + std::string(key.name == "altitude" ? "" : "altitude = 1\n");
      // A keyframe needs at least one stick, so a harmless roll goes with the other keys.
      if (key.table == "sticks" && key.name != "roll") text += "roll = 0\n";
      if (key.table == "disturbances") text += "torque = [0, 0, 0]\n";
      if (key.table == "power_cycles" && key.name != "off_for") text += "off_for = 1\n";
      return text + std::string(key.name) + " = " + value + "\n";
    };
    // The smallest step past the limit that still shows: an integer limit of 255 is tried at 256,
    // a limit of 5 at 5.000005.
    double above = key.hi + (key.type == sim::KeyType::integer ? 1 : std::max(1e-6, key.hi * 1e-6));
    // An open lower limit is itself refused, so it is tried as it is: a duration of 0. A closed
    // one is undercut: 0.01 is tried at 0.009999. fabs keeps the step positive for limits such as
    // -1.
    double below = key.lo_open ? key.lo : key.lo - (key.type == sim::KeyType::integer ? 1 : std::max(1e-6, std::fabs(key.lo) * 1e-6));
    // Both wordings, "must be between" and "must be greater than", contain this text, while an
    // unknown or missing key does not, so the refusal has to come from the range.
    EXPECT_NE(error_of(file_with(above)).find(std::string(key.name) + ": must be"), std::string::npos) << file_with(above);
    EXPECT_NE(error_of(file_with(below)).find(std::string(key.name) + ": must be"), std::string::npos) << file_with(below);
    // Upper limits are inclusive for each key tested.
    EXPECT_EQ(error_of(file_with(key.hi)), "(no error)") << file_with(key.hi);
  }
}

TEST(ScenarioFile, WarnsWhatCannotWorkAsWritten) {
  struct Case {
    const char* text;
    const char* warning;  // the start of the only warning, or "" for none
  } cases[] = {
      {"duration = 20\n[[sticks]]\nat = 6\nthrottle = 0.8\nramp = true\n",
       "w.toml:2: sticks[1].throttle: its ramp moves the stick from 0 s, while the firmware calibrates its gyro after "
       "the power-on at 0 s"},
      {"duration = 20\n[[sticks]]\nat = 1\nroll = 0.5\n", "w.toml:2: sticks[1].roll: it moves the stick, while"},
      {"duration = 20\n[[power_cycles]]\nat = 5\noff_for = 1\n[[sticks]]\nat = 7\nyaw = 0.2\n",
       "w.toml:5: sticks[1].yaw: it moves the stick, while the firmware calibrates its gyro after the power-on at 6 s"},
      {"duration = 20\n[[sticks]]\nat = 5\nthrottle = 0.8\n[[gestures]]\nat = 8\ngesture = \"calibrate\"\n",
       "w.toml:5: gestures[1]: the throttle stick is at 0.8 during the gesture"},
      {"duration = 20\n[[sticks]]\nat = 2.6\nthrottle = 0.5\n[[sticks]]\nat = 10\nthrottle = 0.2\nramp = true\n"
       "[[gestures]]\nat = 3\ngesture = \"aux4-on\"\n",
       "w.toml:9: gestures[1]: the throttle stick is at 0."},
      // What is fine: a ramp that starts from a keyframe after the calibration,
      // a stick set to its rest, a gesture with the throttle inside the idle band.
      {"duration = 20\n[[sticks]]\nat = 4\nthrottle = 0.5\n[[sticks]]\nat = 6\nthrottle = 0.8\nramp = true\n", ""},
      {"duration = 20\n[[sticks]]\nat = 0\nroll = 0\nthrottle = 0.5\n", ""},
      {"duration = 20\n[[sticks]]\nat = 3\nthrottle = 0.55\n[[gestures]]\nat = 5\ngesture = \"calibrate\"\n", ""},
  };
  for (const Case& c : cases) {
    Scenario s = parse_scenario(c.text, "w.toml");
    if (std::string(c.warning).empty()) {
      EXPECT_TRUE(s.warnings.empty()) << c.text << (s.warnings.empty() ? "" : s.warnings[0]);
      continue;
    }
    // An ASSERT, because the next lines read warnings[0]. Exactly one is expected, so a case that
    // sets off a second warning fails too.
    ASSERT_EQ(s.warnings.size(), 1u) << c.text;
    EXPECT_EQ(s.warnings[0].rfind(c.warning, 0), 0u) << s.warnings[0];
    EXPECT_EQ(s.warnings[0].find('\n'), std::string::npos);
  }
}

}  // namespace

namespace {

TEST(ScenarioCraft, PicksASetAndOverridesItsParameters) {
  const sim::Scenario s = sim::parse_scenario(R"(
duration = 5
[craft]
model = "crazyflie2"
mass_kg = 0.03
inertia_kg_m2 = [1e-5, 2e-5, 3e-5]
[craft.motor]
reverse_thrust_ratio = 0.3
[craft.crash]
tilt_deg = 60
)",
                                              "craft.toml");
  EXPECT_EQ(s.start.model, "crazyflie2");
  // The scenario keeps the model's name and the overrides apart; craft_with starts from the named
  // set and puts the overrides on top.
  const sim::CraftParameters p = sim::craft_with(s.start.model, s.start.overrides);
  // The model is a C string, so its text is compared and not its address.
  EXPECT_STREQ(p.model, "crazyflie2");
  EXPECT_EQ(p.mass_kg, 0.03);
  EXPECT_EQ(p.inertia_kg_m2, (std::array<double, 3>{1e-5, 2e-5, 3e-5}));
  EXPECT_EQ(p.motor.reverse_thrust_ratio, 0.3);
  EXPECT_EQ(p.crash.tilt_deg, 60);
  EXPECT_EQ(p.arm_length_m, sim::craft_model("crazyflie2")->arm_length_m);  // the rest is the set's
  // Without a model: the default craft.
  EXPECT_STREQ(sim::craft_with("", {}).model, sim::kDefaultCraftModel);
}

// Craft parameters word their errors differently from the other keys: the message gives the
// allowed range but not the value found. Array elements count from 1, so the "a" in third place is
// element 3.
TEST(ScenarioCraft, BadCraftValuesGiveOneLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"duration = 5\n[craft]\nmodel = \"x\"\n", "bad.toml:3: craft.model: unknown craft \"x\" (known: micro3d, crazyflie2)"},
      {"duration = 5\n[craft]\nmass = 1\n",
       "bad.toml:3: craft.mass: unknown key (known here: battery_charge, gyro_bias, sensor_identity, clock_offset_us, "
       "battery_resistance, supply, model, mass_kg, arm_length_m, inertia_kg_m2, linear_drag_n_per_m_s, "
       "ground_settle_time_s)"},
      {"duration = 5\n[craft.motor]\nresistance_ohm = 0\n",
       "bad.toml:3: craft.motor.resistance_ohm: expected a number between 0.05 and 20"},
      {"duration = 5\n[craft]\ninertia_kg_m2 = [1e-5, 1e-5]\n",
       "bad.toml:3: craft.inertia_kg_m2: expected an array of 3 numbers"},
      {"duration = 5\n[craft.vibration]\nimbalance_kg_m = [0, 0, \"a\", 0]\n",
       "bad.toml:3: craft.vibration.imbalance_kg_m: element 3: expected a number between 0 and 1e-05"},
  };
  for (const Case& c : cases) {
    try {
      sim::parse_scenario(c.text, "bad.toml");
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const sim::ScenarioError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
}

TEST(ScenarioCraft, EveryParameterIsDocumented) {
  std::ifstream doc(std::filesystem::path(NANOQUAD_SOURCE_DIR) / "docs" / "scenarios.md");
  std::stringstream text;
  text << doc.rdbuf();
  // Looks for the name as a whole table cell, with its backquotes and bars, so a mention in
  // running text or inside a longer name does not count. A new craft parameter needs its own row
  // in the page; if the page cannot be read, the text is empty and each parameter is reported.
  for (const sim::CraftParameterInfo& p : sim::craft_parameter_table())
    EXPECT_NE(text.str().find("| `" + std::string(p.name) + "` |"), std::string::npos) << p.name;
}

}  // namespace
