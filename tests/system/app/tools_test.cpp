// The command-line tools and scripts run as a user runs them: bad command
// lines and files refused before anything flies, with one line naming what
// is wrong and the exit code for it; --help with defaults and exit codes;
// outputs onto a full disk; images that are not this firmware.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "file_size_limit.h"
#include "temp_folder.h"
#include "world/scenario.h"

namespace {

struct ToolRun {
  int status = -1;
  std::string out, err;
};

std::string read_all(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs `args` (args[0] the program) in `folder`, with files limited to
// `file_limit` bytes when it is not 0.
ToolRun run(const std::vector<std::string>& args, const TempFolder& folder, size_t file_limit = 0) {
  std::string out = folder.file(".stdout"), err = folder.file(".stderr");
  auto body = [&]() -> int {
    int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(o, 1);
    ::dup2(e, 2);
    if (::chdir(folder.file("").c_str()) != 0) return 126;
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    return 127;
  };
  ToolRun r;
  r.status = run_with_file_size_limit(file_limit ? file_limit : RLIM_INFINITY, body);
  r.out = read_all(out);
  r.err = read_all(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return r;
}

std::string image(const std::string& name) { return std::string(CHIP_IMAGE_DIR) + "/" + name + ".elf"; }

// A port another program listens on, on the loopback address.
struct TakenPort {
  TakenPort() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    EXPECT_GE(fd, 0);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), size), 0);
    EXPECT_EQ(listen(fd, 1), 0);
    EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
    port = ntohs(address.sin_port);
  }
  ~TakenPort() { close(fd); }
  TakenPort(const TakenPort&) = delete;
  TakenPort& operator=(const TakenPort&) = delete;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int port = 0;
};

// Every bad command line or input file: exit 2, one line on stderr naming
// what is wrong, nothing flown.
TEST(Tools, BadCommandLinesAndFilesAreRefusedBeforeAnythingRuns) {
  TempFolder folder("tools-bad");
  std::filesystem::create_directories(folder.file("a-folder"));
  std::ofstream(folder.file("not-an-image.elf")) << "text";
  std::string deep = "duration = 5\n[faults]\n";
  for (int i = 0; i < 15000; ++i) deep += i ? ".a" : "a";
  std::ofstream(folder.file("deep.toml")) << deep << " = 1\n";
  std::filesystem::create_directories(folder.file("rows"));
  std::ofstream(folder.file("rows/01-plain.toml")) << "duration = 1\n[expect]\nno_crash = true\n";
  std::ofstream(folder.file("unknown-key.toml")) << "[roll]\naxis = 3\ndeadband = 0.1\n";
  std::ofstream(folder.file("axis-range.toml")) << "[buttons]\nlevel = 0\n\n[pitch]\naxis = 64\n";
  const std::string fly = FLY_TOOL, faults = FAULTS_TOOL;
  const TakenPort busy;
  const std::string taken = std::to_string(busy.port);
  struct Case {
    std::vector<std::string> args;
    std::string error;  // what stderr says, in full
  } cases[] = {
      {{fly}, "fly: which scenario? give a file or a name (fly --list shows the shipped ones)"},
      {{fly, "nofile.toml"}, "fly: no scenario file nofile.toml"},
      {{fly, "a-folder"}, "fly: scenario a-folder is a folder, not a scenario file"},
      {{fly, "deep.toml"}, "fly: deep.toml:3: syntax: tables nested more than 32 levels deep"},
      {{fly, "hover", "--duration", "inf"}, "fly: --duration (s): must be a finite number"},
      {{fly, "hover", "--duration", "1e308"}, "fly: --duration (s): must be at most 600, found 1e+308"},
      {{fly, "hover", "--duration", "100000"}, "fly: --duration (s): must be at most 600, found 100000"},
      {{fly, "hover", "--duration", "0"}, "fly: --duration (s): must be greater than 0, found 0"},
      {{fly, "hover", "--gyro-bias", "nan,0,0"}, "fly: --gyro-bias (counts): must be a finite number"},
      {{fly, "hover", "--gyro-bias", "40000,0,0"}, "fly: --gyro-bias (counts): must be between -32767 and 32767, found 40000"},
      {{fly, "hover", "--gyro-bias", "1,2"}, "fly: --gyro-bias: '1,2' needs three comma-separated numbers"},
      {{fly, "hover", "--supply", "0"}, "fly: --supply (V): must be between 3 and 4.35, found 0"},
      {{fly, "hover", "--supply", "-5"}, "fly: --supply (V): must be between 3 and 4.35, found -5"},
      {{fly, "hover", "--supply", "nan"}, "fly: --supply (V): must be a finite number"},
      {{fly, "hover", "--supply", "100"}, "fly: --supply (V): must be between 3 and 4.35, found 100"},
      {{fly, "hover", "--engine", "warp"}, "fly: --engine: 'warp' is neither native nor emulated"},
      {{fly, "hover", "--image", image("firmware")},
       "fly: --image: the native engine runs the firmware compiled for the host, not an image; add --engine emulated"},
      {{fly, "hover", "--engine", "emulated", "--image", "a-folder"}, "fly: --image: a-folder is a folder, not a chip image (.elf)"},
      {{fly, "hover", "--engine", "emulated", "--image", "not-an-image.elf"}, "fly: --image: not-an-image.elf is not an ELF file"},
      {{fly, "hover", "--engine", "emulated", "--image", "none.elf"},
       "fly: --image: cannot read the chip image none.elf: No such file or directory"},
      {{fly, "hover", "--log", "no/such/folder/x.csv"}, "fly: --log: no folder no/such/folder to write no/such/folder/x.csv into"},
      {{fly, "hover", "--log", "a-folder"}, "fly: --log: a-folder is a folder"},
      {{fly, "hover", "--plot", "no/such/x.png"}, "fly: --plot: no folder no/such to write no/such/x.png.csv into"},
      {{fly, "hover", "--log", "x\ny.csv"}, "fly: --log: the file name 'x?y.csv' holds a control character"},
      {{fly, "hover", "--view", "no/such/x.html"}, "fly: --view: no folder no/such to write no/such/x.html into"},
      {{fly, "hover", "--view", "a-folder"}, "fly: --view: a-folder is a folder"},
      {{fly, "hover", "--log", "x.csv", "--view", "x.csv"}, "fly: --view: the replay page and the log would both be x.csv"},
      {{fly, "hover", "--bogus"}, "fly: The following argument was not expected: --bogus"},
      {{fly, "hover", "--live", "--sticks", "unknown-key.toml"}, "fly: unknown-key.toml:3: roll.deadband: unknown key"},
      {{fly, "hover", "--live", "--sticks", "axis-range.toml"}, "fly: axis-range.toml:5: pitch.axis: must be 0 .. 63, found 64"},
      {{fly, "hover", "--live", "--sticks", "none.toml"}, "fly: none.toml: cannot be read: No such file or directory"},
      {{fly, "hover", "--sticks", "axis-range.toml"}, "fly: --sticks goes with --live"},
      {{fly, "hover", "--live-port", "0"}, "fly: --live-port goes with --live"},
      {{fly, "hover", "--live-speed", "2"}, "fly: --live-speed goes with --live"},
      {{fly, "hover", "--live", "--live-port", taken}, "fly: cannot listen on 127.0.0.1:" + taken + ": Address already in use"},
      {{fly, "hover", "--live", "--save-scenario", "no/such/x.toml"},
       "fly: --save-scenario: no folder no/such to write no/such/x.toml into"},
      // The file options are checked before the live devices start (the port taken would be refused first).
      {{fly, "hover", "--live", "--live-port", taken, "--log", "no/such/x.csv"},
       "fly: --log: no folder no/such to write no/such/x.csv into"},
      {{fly, "hover", "--live", "--live-port", taken, "--view", "a-folder"}, "fly: --view: a-folder is a folder"},
      {{fly, "hover", "--calibrate-sticks", "cal.toml"},
       "fly: --calibrate-sticks calibrates and flies nothing: leave out the scenario hover"},
      {{fly, "--calibrate-sticks", "cal.toml", "--live"}, "fly: --calibrate-sticks calibrates and flies nothing: leave out --live"},
      {{fly, "--calibrate-sticks", "cal.toml", "--live-port", "0"},
       "fly: --calibrate-sticks calibrates and flies nothing: leave out --live-port"},
      {{fly, "--calibrate-sticks", "cal.toml", "--sticks", "axis-range.toml"},
       "fly: --calibrate-sticks calibrates and flies nothing: leave out --sticks"},
      {{faults, "--only", "nothing"}, "faults: --only: no group 'nothing' (the groups: I2C, radio, power and clock, flash, core)"},
      {{faults, "--engine", "warp"}, "faults: --engine: 'warp' is neither native, emulated nor both"},
      {{faults, "--logs", "no/such"}, "faults: --logs: no folder no/such"},
      {{faults, "--rows", "no/such"}, "faults: --rows: no folder no/such"},
      {{faults, "--rows", "a-folder"}, "faults: --rows: no scenario files (.toml) in a-folder"},
      {{faults, "--rows", "rows"}, "faults: rows/01-plain.toml: fault_row: missing: a row of the campaign says what it is"},
      {{faults, "--image", "a-folder"}, "faults: --image: a-folder is a folder, not a chip image (.elf)"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += " " + a;
    SCOPED_TRACE(shown);
    ToolRun r = run(c.args, folder);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.error + "\n");
    EXPECT_EQ(r.out.find("flying"), std::string::npos) << r.out;
  }
  EXPECT_FALSE(std::filesystem::exists(folder.file("no")));
}

TEST(Tools, HelpGivesOptionsDefaultsAndExitCodes) {
  TempFolder folder("tools-help");
  struct Case {
    std::string tool;
    std::vector<std::string> mentions;
  } cases[] = {
      {FLY_TOOL, {"--engine TEXT=native", "--image TEXT=", "firmware.elf", "--list", "--keys", "hover", "> 0 .. 600",
                  "3 .. 4.35 V", "-32767 .. 32767"}},
      {FAULTS_TOOL, {"--engine TEXT=both", "--only", "power and clock", "--image TEXT="}},
      {BENCHMARK_TOOL, {"--seconds"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    ToolRun r = run({c.tool, "--help"}, folder);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Exit codes: 0 done; 1 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2 a bad command line or input file; 3 "), std::string::npos) << r.out;
    for (const std::string& m : c.mentions) EXPECT_NE(r.out.find(m), std::string::npos) << m << " in\n" << r.out;
  }
}

TEST(Tools, ListShowsEveryShippedScenarioWithItsDescription) {
  TempFolder folder("tools-list");
  ToolRun r = run({FLY_TOOL, "--list"}, folder);
  EXPECT_EQ(r.status, 0);
  int listed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(NANOQUAD_SOURCE_DIR) + "/scenarios")) {
    if (entry.path().extension() != ".toml") continue;  // the fault campaign's folder
    sim::Scenario s = sim::load_scenario(entry.path().string());
    EXPECT_NE(r.out.find(entry.path().stem().string()), std::string::npos);
    EXPECT_NE(r.out.find(s.description), std::string::npos) << s.description;
    ++listed;
  }
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), listed);
}

TEST(Tools, FaultGroupsAreFoundInAnyCaseWithoutQuotes) {
  TempFolder folder("tools-groups");
  const std::vector<std::vector<std::string>> spellings = {
      {"power", "and", "clock"}, {"Power-And-Clock"}, {"POWER"}, {"power_and_clock"}};
  for (const auto& words : spellings) {
    std::vector<std::string> args{FAULTS_TOOL, "--list", "--only"};
    args.insert(args.end(), words.begin(), words.end());
    ToolRun r = run(args, folder);
    EXPECT_EQ(r.status, 0) << words[0] << r.err;
    EXPECT_NE(r.out.find("== power and clock =="), std::string::npos) << words[0];
    EXPECT_EQ(r.out.find("== I2C =="), std::string::npos) << words[0];
  }
  ToolRun r = run({FAULTS_TOOL, "--list", "--only", "i2c"}, folder);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("== I2C =="), std::string::npos);
}

// A log that does not fit: exit 3 with the reason, and no CSV left behind.
TEST(Tools, ALogOntoAFullDiskFailsAndLeavesNothing) {
  TempFolder folder("tools-full");
  ToolRun r = run({FLY_TOOL, "hover", "--resting", "--duration", "3", "--log", "out.csv"}, folder, 64 * 1024);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "fly: cannot write out.csv: File too large\n");
  for (const auto& e : std::filesystem::directory_iterator(folder.file(""))) ADD_FAILURE() << e.path() << " left behind";
}

// What the scenario asks for that cannot work is said before the flight.
TEST(Tools, WarningsOfTheScenarioComeBeforeTheFlight) {
  TempFolder folder("tools-warn");
  std::ofstream(folder.file("w.toml")) << "duration = 20\n[[sticks]]\nat = 5\nthrottle = 0.8\n"
                                          "[[gestures]]\nat = 8\ngesture = \"calibrate\"\n";
  ToolRun r = run({FLY_TOOL, "w.toml", "--resting", "--duration", "2.5"}, folder);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.rfind("fly: warning: w.toml:5: gestures[1]: the throttle stick is at 0.8 during the gesture", 0), 0u)
      << r.err;
}

// An image that is not this firmware flies, and the tool says what it did
// instead: exit 1.
TEST(Tools, AnImageThatIsNotThisFirmwareIsReported) {
  TempFolder folder("tools-foreign");
  struct Case {
    const char* image;
    std::vector<std::string> checks;
  } cases[] = {
      {"foreign_probe_loop", {"the image never reached its main loop (is it this firmware?)"}},
      {"foreign_probe_undefined",
       {"the image never reached its main loop", "the image faulted: undefined instruction at pc 0x0800"}},
      {"foreign_probe_flash_store",
       {"the image never reached its main loop",
        "it wrote flash outside the controller: a plain 4-byte store of 0x12345678 to 0x08007C00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    ToolRun r = run({FLY_TOOL, "hover", "--engine", "emulated", "--image", image(c.image), "--resting", "--duration", "0.5"},
                folder);
    EXPECT_EQ(r.status, 1) << r.err;
    for (const std::string& check : c.checks) {
      EXPECT_NE(r.out.find("check failed  " + check), std::string::npos) << r.out;
      EXPECT_NE(r.err.find("fly: " + check), std::string::npos) << r.err;
    }
  }
  // The firmware itself passes every check.
  ToolRun r = run({FLY_TOOL, "hover", "--engine", "emulated", "--image", image("firmware"), "--resting", "--duration", "2.5"},
              folder);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("check failed"), std::string::npos) << r.out;
}

// Every script answers --help with what it does, its options and the exit
// codes, and runs nothing; an option it does not know is exit 2.
TEST(Scripts, EachAnswersHelpAndRefusesUnknownOptions) {
  TempFolder folder("scripts-help");
  int scripts = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(NANOQUAD_SOURCE_DIR) + "/scripts")) {
    if (!entry.is_regular_file() || ::access(entry.path().c_str(), X_OK) != 0) continue;
    ++scripts;
    std::string script = entry.path().string();
    SCOPED_TRACE(script);
    ToolRun help = run({script, "--help"}, folder);
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.out.rfind("Usage: scripts/" + entry.path().filename().string(), 0), 0u) << help.out;
    EXPECT_NE(help.out.find("Exit codes: 0 done"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");
    // scripts/fly hands every option but --help to the fly tool, after a build.
    if (entry.path().filename() == "fly") continue;
    ToolRun bad = run({script, "--no-such-option"}, folder);
    EXPECT_EQ(bad.status, 2) << bad.out << bad.err;
    EXPECT_NE(bad.err.find("--no-such-option"), std::string::npos) << bad.err;
  }
  EXPECT_GE(scripts, 9);
}

}  // namespace
