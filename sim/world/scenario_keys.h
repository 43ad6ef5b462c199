// Every key of a scenario file, declared once: its table, name, type, unit,
// range, default and a line of help.
//
// The scenario reader takes each key's type and range from here, the tools
// take the limits of the options that stand for a key (fly's --duration,
// --seed, --gyro-bias, --supply), `fly --keys` prints the table, and the
// documentation's table of keys is checked against it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sim {

enum class KeyType {
  number,   // a number within [lo, hi] (or (lo, hi] when lo_open)
  integer,  // an integer within [lo, hi]
  boolean,  // true or false
  text,     // a string
  triple,   // [x, y, z], each within [lo, hi]
  time,     // seconds into the flight: 0 <= t < duration
  table,    // a table of keys declared with this key's path as their table
  list,     // [[entries]], each a table of keys declared with this key's path
};

struct ScenarioKey {
  std::string_view table;  // "" at the top level; "craft", "sticks", "transmitter.events", ...
  std::string_view name;
  KeyType type;
  std::string_view unit;  // "" where a value has none
  double lo = 0, hi = 0;
  bool lo_open = false;
  std::string_view default_text;  // "required", or the value a file gets without the key
  std::string_view help;

  // "craft.gyro_bias"; "sticks.at" for a key of each [[sticks]] entry.
  std::string path() const;
  // The range as the documentation writes it: "0 .. 1", "> 0 .. 600".
  std::string range_text() const;
  // Empty when `v` is allowed for this key (number, integer, triple
  // element); otherwise what is wrong, e.g. "must be between 0 and 1, found 2".
  std::string check(double v) const;
};

// All keys, tables before their keys, in the order the documentation lists them.
const std::vector<ScenarioKey>& scenario_keys();

// The declaration of `name` in `table`; throws std::logic_error when there is
// none (a mistake in the program, not in a file).
const ScenarioKey& scenario_key(std::string_view table, std::string_view name);

// The names of the keys declared in `table`, in order.
std::vector<std::string_view> keys_of_table(std::string_view table);

// The key table as Markdown (key, type, unit, range, default, meaning), as
// docs/scenarios.md carries it and `fly --keys` prints it.
std::string scenario_keys_markdown();

// Nested tables deeper than this are refused before the file is parsed.
constexpr int kMaxScenarioNesting = 32;

}  // namespace sim
