#include "world/scenario_reader.h"

#include <cctype>
#include <cstdio>

namespace sim::scenario_file {

std::string format_number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

std::string one_line(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\n', ' ');
  std::replace(out.begin(), out.end(), '\r', ' ');
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

const char* type_name(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table: return "a table";
    case toml::node_type::array: return "an array";
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a number";
    case toml::node_type::boolean: return "true or false";
    case toml::node_type::date:
    case toml::node_type::time:
    case toml::node_type::date_time: return "a date or time";
    default: return "nothing";
  }
}

std::string join(const std::string& path, std::string_view key) {
  return path.empty() ? std::string(key) : path + "." + std::string(key);
}

// How deep the file nests its tables, judged from the text before the TOML
// library sees it (its reader recurses once per level and a file of dotted
// keys thousands of levels deep runs it out of stack). Each line counts the
// parts of the last [table] header, the separators of the dotted keys on it
// and its inline tables. A dot between digits of a lone number is a decimal
// point; strings and comments count nothing. Returns the first line deeper
// than `limit`, or 0.
unsigned first_line_nested_deeper_than(std::string_view text, int limit) {
  auto is_bare = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '+' || c == '.';
  };
  unsigned line = 1;
  int header_depth = 0, line_depth = 0, open_brackets = 0;
  bool line_start = true, in_header = false;
  size_t i = 0;
  auto skip_string = [&](char quote) {
    bool multi = text.substr(i, 3) == std::string(3, quote);
    i += multi ? 3 : 1;
    while (i < text.size()) {
      char c = text[i];
      if (c == '\\' && quote == '"') {
        i += 2;
        continue;
      }
      if (c == '\n') {
        if (!multi) return;  // an unclosed string; the TOML reader reports it
        ++line;
      }
      if (c == quote && (!multi || text.substr(i, 3) == std::string(3, quote))) {
        i += multi ? 3 : 1;
        return;
      }
      ++i;
    }
  };
  while (i < text.size()) {
    char c = text[i];
    if (c == '\n') {
      ++line;
      line_depth = 0;
      line_start = true;
      in_header = false;
      ++i;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    bool at_line_start = line_start;
    line_start = false;
    if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
      continue;
    }
    if (c == '"' || c == '\'') {
      skip_string(c);
      continue;
    }
    if (c == '[' && at_line_start && open_brackets == 0) {
      in_header = true;
      header_depth = 1;
      i += text.substr(i, 2) == "[[" ? 2 : 1;
      continue;
    }
    if (is_bare(c)) {
      size_t end = i;
      int dots = 0;
      bool digit = false, number_like = true;
      for (; end < text.size() && is_bare(text[end]); ++end) {
        char b = text[end];
        if (b == '.') ++dots;
        if (std::isdigit(static_cast<unsigned char>(b))) digit = true;
        else if (b != '.' && b != '_' && b != '+' && b != '-' && b != 'e' && b != 'E') number_like = false;
      }
      if (!(dots == 1 && digit && number_like)) (in_header ? header_depth : line_depth) += dots;
      i = end;
    } else {
      if (c == '{') ++line_depth;
      if (c == '[' || c == '{') ++open_brackets;
      if ((c == ']' || c == '}') && open_brackets > 0 && !in_header) --open_brackets;
      if (c == ']' && in_header) in_header = false;
      ++i;
    }
    if (header_depth + line_depth > limit) return line;
  }
  return 0;
}

}  // namespace sim::scenario_file
