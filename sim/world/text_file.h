// Reading a whole file the user named (a scenario, a stick mapping, a
// sweep's table) into memory.
#pragma once

#include <stdexcept>
#include <string>

namespace sim {

// The file could not be read; what() is "FILE: cannot be read: REASON", or
// "FILE: cannot be read" when it failed part-way.
class FileUnreadable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The file's bytes as they are. Throws FileUnreadable.
std::string read_text_file(const std::string& path);

}  // namespace sim
