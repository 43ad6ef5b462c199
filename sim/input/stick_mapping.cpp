/*
 * Turns raw axis readings into stick positions, and converts a stick mapping to and from TOML
 * text. Parsing starts from the default mapping, rejects unknown top-level keys, then overwrites
 * just the values the text gives, sticks first and buttons after. The first problem found ends the
 * parse with a BadInput that carries file, line and key. The writer emits every stick and button
 * under the same names the parser looks up, so the two sides must change together.
 */
#include "input/stick_mapping.h"

#include <toml++/toml.h>

#include <algorithm>
#include <sstream>

#include "app/tool_options.h"
#include "world/text_file.h"

namespace sim {

// The names double as TOML table names and also appear in the calibration prompts. The list of
// top-level keys in parse_stick_mapping repeats them and has to match, or a renamed table is
// refused as unknown.
const char* stick_name(Stick stick) {
  switch (stick) {
    case Stick::roll: return "roll";
    case Stick::pitch: return "pitch";
    case Stick::yaw: return "yaw";
    case Stick::throttle: return "throttle";
  }
  return "?";
}

const char* button_role_name(ButtonRole role) {
  switch (role) {
    case ButtonRole::transmitter: return "transmitter";
    case ButtonRole::level: return "level";
    case ButtonRole::high_rate: return "high_rate";
    case ButtonRole::headless: return "headless";
    case ButtonRole::return_home: return "return_home";
    case ButtonRole::quit: return "quit";
  }
  return "?";
}

double StickMapping::position(Stick s, int raw) const {
  const AxisMapping& a = stick(s);
  // How far towards the end on the reading's side of centre, 0 .. 1.
  auto towards = [raw, &a](int end) {
    // The span is signed, so an axis that falls towards its end works too: with centre 0 and end
    // -32768, raw -16384 gives -16384 / -32768 = 0.5. A reading on the other side of centre gives
    // a negative quotient, clamped to 0. Being a double, the span also keeps the division from
    // truncating.
    double span = end - a.centre;
    return span == 0 ? 0.0 : std::clamp((raw - a.centre) / span, 0.0, 1.0);
  };
  double up = towards(a.high), down = towards(a.low);
  // With low and high on opposite sides of centre, at most one of the two shares is above zero. A
  // throttle with low 32767 read at 16384 has up 0 and down about 0.5, so p is about -0.5 and the
  // result about 0.25.
  double p = up > 0 ? up : -down;  // -1 .. +1
  return s == Stick::throttle ? 0.5 + 0.5 * p : p;
}

StickMapping default_stick_mapping() {
  StickMapping m;
  m.stick(Stick::roll) = {3, -32768, 0, 32767};
  m.stick(Stick::pitch) = {4, 32767, 0, -32768};  // forward reads negative
  m.stick(Stick::yaw) = {0, -32768, 0, 32767};
  m.stick(Stick::throttle) = {1, 32767, 0, -32768};  // up reads negative
  m.button(ButtonRole::transmitter) = 7;
  m.button(ButtonRole::level) = 0;
  m.button(ButtonRole::high_rate) = 1;
  m.button(ButtonRole::headless) = 2;
  m.button(ButtonRole::return_home) = 3;
  m.button(ButtonRole::quit) = 6;
  return m;
}

namespace {

class MappingReader {
 public:
  explicit MappingReader(std::string file) : file_(std::move(file)) {}

  // Never returns, so callers may use a pointer or optional right after the check that calls this.
  [[noreturn]] void fail(const toml::source_region& where, const std::string& key, const std::string& what) const {
    throw BadInput(file_ + ":" + std::to_string(where.begin.line) + ": " + key + ": " + what);
  }

  // An integer in lo .. hi, under `key` of `table` (named `path` in messages).
  std::optional<int> integer(const toml::table& table, const std::string& path, const char* key, int lo, int hi) const {
    const toml::node* node = table.get(key);
    // A missing key is no error: the empty result leaves the caller's default in place.
    if (!node) return std::nullopt;
    // The exact form does no conversion, so 3.0 or a quoted "3" is refused. The range is then
    // tested in 64 bits, before the value is narrowed to int.
    std::optional<int64_t> v = node->value_exact<int64_t>();
    if (!node->is_integer() || !v) fail(node->source(), path, "expected an integer");
    if (*v < lo || *v > hi)
      fail(node->source(), path, "must be " + std::to_string(lo) + " .. " + std::to_string(hi) + ", found " + std::to_string(*v));
    return static_cast<int>(*v);
  }

  // Fails on any key of `table` outside `known`.
  void only(const toml::table& table, const std::string& prefix, std::initializer_list<const char*> known) const {
    for (const auto& entry : table) {
      const toml::key& key = entry.first;
      bool ok = std::any_of(known.begin(), known.end(), [&key](const char* k) { return key.str() == k; });
      if (!ok) fail(key.source(), prefix + std::string(key.str()), "unknown key");
    }
  }

  void stick(const toml::table& doc, Stick s, AxisMapping& out) const {
    const char* name = stick_name(s);
    const toml::node* node = doc.get(name);
    if (!node) return;
    const toml::table* t = node->as_table();
    if (!t) fail(node->source(), name, "expected a table ([" + std::string(name) + "])");
    const std::string p = std::string(name) + ".";
    only(*t, p, {"axis", "low", "centre", "high"});
    if (auto v = integer(*t, p + "axis", "axis", 0, kMaxAxis)) out.axis = *v;
    if (auto v = integer(*t, p + "low", "low", -32768, 32767)) out.low = *v;
    if (auto v = integer(*t, p + "centre", "centre", -32768, 32767)) out.centre = *v;
    if (auto v = integer(*t, p + "high", "high", -32768, 32767)) out.high = *v;
    // Tested on the merged values, so a file that sets one reading must still fit the defaults for
    // the others: pitch with just high = 20000 fails, since low stays 32767 and centre 0. The
    // strict comparisons also keep both spans in position() from being zero.
    const bool between = (out.low < out.centre && out.centre < out.high) || (out.high < out.centre && out.centre < out.low);
    if (!between) fail(t->source(), p + "centre", "must lie between low and high");
  }

 private:
  std::string file_;
};

}  // namespace

StickMapping parse_stick_mapping(const std::string& text, const std::string& name_for_errors) {
  MappingReader reader(name_for_errors);
  toml::table doc;
  try {
    doc = toml::parse(text, name_for_errors);
  } catch (const toml::parse_error& e) {
    // Syntax errors take the same one-line form as the other errors, with "syntax" standing where
    // the key would be.
    reader.fail(e.source(), "syntax", std::string(e.description()));
  }
  reader.only(doc, "", {"roll", "pitch", "yaw", "throttle", "buttons"});
  StickMapping m = default_stick_mapping();
  for (Stick s : kSticks) reader.stick(doc, s, m.stick(s));
  if (const toml::node* node = doc.get("buttons")) {
    const toml::table* t = node->as_table();
    if (!t) reader.fail(node->source(), "buttons", "expected a table ([buttons])");
    // Walks the entries the file has, not the roles, so a misspelt role is caught and a role left
    // out keeps its default button.
    for (const auto& entry : *t) {
      const toml::key& key = entry.first;
      auto role = std::find_if(kButtonRoles.begin(), kButtonRoles.end(),
                               [&key](ButtonRole r) { return key.str() == button_role_name(r); });
      if (role == kButtonRoles.end()) reader.fail(key.source(), "buttons." + std::string(key.str()), "unknown key");
      const std::string path = "buttons." + std::string(key.str());
      // The key was just found in this table, so integer() either yields a value or throws, and
      // the optional can be dereferenced directly. The lower bound kNoButton lets a file leave a
      // role without a button.
      m.button(*role) = *reader.integer(*t, path, button_role_name(*role), kNoButton, kMaxButton);
    }
  }
  return m;
}

StickMapping load_stick_mapping(const std::string& path) {
  std::string text;
  try {
    text = read_text_file(path);
  } catch (const FileUnreadable& e) {
    // Rethrown so that an unreadable file and a malformed one reach the caller as the same
    // exception type.
    throw BadInput(e.what());
  }
  return parse_stick_mapping(text, path);
}

std::string stick_mapping_text(const StickMapping& m) {
  std::ostringstream out;
  out << "# Sticks and buttons for fly --live --sticks FILE (written by fly --calibrate-sticks).\n"
      << "# Each stick: its axis, and the axis's readings (-32768 .. 32767) at the stick's low end\n"
      << "# (roll left, pitch back, yaw left, throttle down), its centre and its high end.\n";
  for (Stick s : kSticks) {
    const AxisMapping& a = m.stick(s);
    out << "\n[" << stick_name(s) << "]\naxis = " << a.axis << "\nlow = " << a.low << "\ncentre = " << a.centre
        << "\nhigh = " << a.high << "\n";
  }
  out << "\n# Buttons by number; -1: none. Each press switches its switch on or off.\n[buttons]\n";
  for (ButtonRole r : kButtonRoles) out << button_role_name(r) << " = " << m.button(r) << "\n";
  return out.str();
}

}  // namespace sim
