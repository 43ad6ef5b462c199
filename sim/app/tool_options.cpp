#include "tool_options.h"

#include <sys/stat.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace sim {

namespace {
bool is_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
}  // namespace

std::string find_scenario(const std::string& name_or_path, const std::string& source_dir) {
  if (is_file(name_or_path)) return name_or_path;
  for (const std::string& folder : {std::string("scenarios"), source_dir + "/scenarios"}) {
    std::string path = folder + "/" + name_or_path + ".toml";
    if (is_file(path)) return path;
  }
  throw std::runtime_error("no scenario '" + name_or_path + "' (neither a file nor scenarios/" + name_or_path +
                           ".toml)");
}

EngineKind parse_engine(const std::string& name) {
  if (name == "native") return EngineKind::native;
  if (name == "emulated") return EngineKind::emulated;
  throw std::runtime_error("--engine: '" + name + "' is neither native nor emulated");
}

std::array<double, 3> parse_triple(const std::string& text, const std::string& what) {
  std::array<double, 3> out{};
  std::stringstream in(text);
  std::string part;
  size_t n = 0;
  while (std::getline(in, part, ',')) {
    if (n == 3) throw std::runtime_error(what + ": '" + text + "' has more than three numbers");
    char* end = nullptr;
    out[n] = std::strtod(part.c_str(), &end);
    if (part.empty() || end == part.c_str() || *end != '\0') {
      throw std::runtime_error(what + ": '" + part + "' is not a number");
    }
    ++n;
  }
  if (n != 3) throw std::runtime_error(what + ": '" + text + "' needs three comma-separated numbers");
  return out;
}

}  // namespace sim
