#include "world/text_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace sim {

std::string read_text_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FileUnreadable(path + ": cannot be read: " + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw FileUnreadable(path + ": cannot be read");
  return text.str();
}

}  // namespace sim
