// A table of the values a report takes from each log row: a name, how the
// value is read from the row, and how many places after the point it keeps.
// The CSV log and the replay page's frames are both such tables.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "flight/log_row.h"

namespace sim {

struct RowField {
  // Every place the number has: the shortest text that reads back the same.
  static constexpr int kAllPlaces = -1;

  std::string name;
  double (*value)(const LogRow&, size_t);
  size_t index;  // passed to `value`: which element of an array field
  int places;    // after the point: 0 an integer, or kAllPlaces
};

// Adds one field per name, the n-th reading element n through `read`.
template <class Read>
void add_fields(std::vector<RowField>& out, std::initializer_list<const char*> names, Read read, int places) {
  size_t i = 0;
  for (const char* n : names) out.push_back({n, read, i++, places});
}

// The fields' names, in the table's order.
inline std::vector<std::string> field_names(const std::vector<RowField>& fields) {
  std::vector<std::string> names;
  names.reserve(fields.size());
  for (const RowField& f : fields) names.push_back(f.name);
  return names;
}

}  // namespace sim
