#include "tool_options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "report/live_view_server.h"
#include "world/scenario.h"

namespace sim {

namespace {

bool is_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool has_control_character(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// A name as a message can quote it: control characters as '?'.
std::string shown(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return out;
}

}  // namespace

std::string exit_codes_help(const std::string& check_failed_means) {
  return "Exit codes: 0 done; 1 " + check_failed_means +
         "; 2 a bad command line or input file; 3 the run could not be completed (an output that cannot be "
         "written, a helper program that failed, an internal error).";
}

int run_tool(const char* tool, const std::function<int()>& body) {
  try {
    return body();
  } catch (const BadInput& e) {
    std::fprintf(stderr, "%s: %s\n", tool, shown(e.what()).c_str());
    return kExitBadInput;
  } catch (const ScenarioError& e) {
    std::fprintf(stderr, "%s: %s\n", tool, shown(e.what()).c_str());
    return kExitBadInput;
  } catch (const ListenError& e) {
    std::fprintf(stderr, "%s: %s\n", tool, shown(e.what()).c_str());
    return kExitBadInput;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", tool, shown(e.what()).c_str());
    return kExitInternalError;
  }
}

std::string find_scenario(const std::string& name_or_path, const std::string& source_dir) {
  if (is_file(name_or_path)) return name_or_path;
  if (is_folder(name_or_path)) throw BadInput("scenario " + name_or_path + " is a folder, not a scenario file");
  bool path_only = name_or_path.find('/') != std::string::npos ||
                   std::filesystem::path(name_or_path).extension() == ".toml";
  if (path_only) throw BadInput("no scenario file " + name_or_path);
  for (const std::string& folder : {std::string("scenarios"), source_dir + "/scenarios"}) {
    std::string path = folder + "/" + name_or_path + ".toml";
    if (is_file(path)) return path;
  }
  std::string known;
  for (const std::string& name : shipped_scenarios(source_dir)) known += (known.empty() ? "" : ", ") + name;
  throw BadInput("no scenario '" + name_or_path + "': neither a file nor a shipped scenario (" + known + ")");
}

std::vector<std::string> shipped_scenarios(const std::string& source_dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(source_dir + "/scenarios", error))
    if (entry.path().extension() == ".toml") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

EngineKind parse_engine(const std::string& name) {
  if (name == "native") return EngineKind::native;
  if (name == "emulated") return EngineKind::emulated;
  throw BadInput("--engine: '" + name + "' is neither native nor emulated");
}

double checked_option(double value, const std::string& option, const ScenarioKey& key) {
  std::string wrong = key.check(value);
  if (!wrong.empty()) throw BadInput(option + (key.unit.empty() ? "" : " (" + std::string(key.unit) + ")") + ": " + wrong);
  return value;
}

std::array<double, 3> parse_triple(const std::string& text, const std::string& option, const ScenarioKey& key) {
  std::array<double, 3> out{};
  std::stringstream in(text);
  std::string part;
  size_t n = 0;
  while (std::getline(in, part, ',')) {
    if (n == 3) throw BadInput(option + ": '" + text + "' has more than three numbers");
    char* end = nullptr;
    out[n] = std::strtod(part.c_str(), &end);
    if (part.empty() || end == part.c_str() || *end != '\0') throw BadInput(option + ": '" + part + "' is not a number");
    checked_option(out[n], option, key);
    ++n;
  }
  if (n != 3) throw BadInput(option + ": '" + text + "' needs three comma-separated numbers");
  return out;
}

void check_output_path(const std::string& path, const std::string& option) {
  if (path.empty()) throw BadInput(option + ": the file name is empty");
  if (has_control_character(path)) throw BadInput(option + ": the file name '" + shown(path) + "' holds a control character");
  if (is_folder(path)) throw BadInput(option + ": " + path + " is a folder");
  std::string folder = std::filesystem::path(path).parent_path().string();
  if (folder.empty()) folder = ".";
  if (!is_folder(folder)) throw BadInput(option + ": no folder " + folder + " to write " + path + " into");
  if (::access(folder.c_str(), W_OK) != 0)
    throw BadInput(option + ": cannot write into " + folder + ": " + std::strerror(errno));
}

void check_chip_image(const std::string& path, const std::string& option) {
  if (is_folder(path)) throw BadInput(option + ": " + path + " is a folder, not a chip image (.elf)");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw BadInput(option + ": cannot read the chip image " + path + ": " + std::strerror(errno));
  char magic[4] = {};
  in.read(magic, 4);
  if (!in || std::string(magic, 4) != "\x7f" "ELF") throw BadInput(option + ": " + path + " is not an ELF file");
}

bool on_path(const std::string& program) {
  if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
    if (is_file(candidate) && ::access(candidate.c_str(), X_OK) == 0) return true;
  }
  return false;
}

}  // namespace sim
