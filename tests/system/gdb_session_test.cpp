// GDB on the emulated chip while a flight runs: Debian's gdb-multiarch
// driven by a script (breakpoints, steps, a watchpoint, a peripheral read,
// a variable changed), and the protocol from a raw socket (damaged packets,
// a second debugger, a debugger that leaves). The world stands still while
// the core is halted, so the flight's log with a session attached is the
// log without one.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "emulated_fixture.h"
#include "engines/emulated/emulated_engine.h"
#include "engines/emulated/gdb/gdb_connection.h"
#include "engines/emulated/gdb/gdb_session.h"
#include "engines/emulated/gdb/rsp_framing.h"
#include "flight/flight.h"
#include "temp_folder.h"
#include "world/flight_log.h"
#include "world/scenario.h"

namespace {

constexpr int kReplyTimeoutMs = 60000;  // generous: the flight runs on a shared machine

sim::FlightSetup hover_setup(double seconds) {
  sim::FlightSetup setup;
  setup.scenario = sim::load_scenario(std::string(NANOQUAD_SOURCE_DIR) + "/scenarios/hover.toml");
  setup.scenario.duration_s = seconds;
  setup.engine = sim::EngineKind::emulated;
  setup.image_path = chip_image("firmware");
  return setup;
}

std::string csv_of(const sim::FlightRecord& record, const TempFolder& folder, const std::string& name) {
  sim::write_csv(folder.file(name), record.rows);
  std::ifstream in(folder.file(name), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A flight on its own thread with a GDB server on a free loopback port.
class DebuggedFlight {
 public:
  explicit DebuggedFlight(sim::FlightSetup setup) : connection_(0) {
    setup.run_engine = [this](sim::Engine& engine, uint64_t until, const std::vector<sim::TimelineEvent>&) {
      if (!session_) session_.emplace(connection_, [] { return std::string("events\n"); });
      session_->run(dynamic_cast<sim::EmulatedEngine&>(engine), until);
    };
    thread_ = std::thread([this, setup] {
      try {
        record_ = sim::fly(setup);
        if (session_) session_->finish();
      } catch (...) {
        error_ = std::current_exception();
      }
    });
  }
  ~DebuggedFlight() {
    if (thread_.joinable()) thread_.join();
  }
  DebuggedFlight(const DebuggedFlight&) = delete;
  DebuggedFlight& operator=(const DebuggedFlight&) = delete;

  uint16_t port() const { return connection_.port(); }
  const sim::FlightRecord& finish() {
    thread_.join();
    if (error_) std::rethrow_exception(error_);
    return record_;
  }

 private:
  sim::gdb::GdbConnection connection_;
  std::optional<sim::gdb::GdbSession> session_;
  sim::FlightRecord record_;
  std::exception_ptr error_;
  std::thread thread_;
};

// Runs gdb-multiarch on the firmware's image with `commands` against the port; its output.
std::string run_gdb(uint16_t port, const std::string& commands, const TempFolder& folder) {
  std::string script = folder.file("session.gdb");
  std::ofstream(script) << "set pagination off\nset confirm off\nset remotetimeout 60\ntarget remote 127.0.0.1:" << port
                         << "\n"
                         << commands;
  std::string command = "timeout 120 gdb-multiarch --batch -nx -x " + script + " " + chip_image("firmware") + " 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, got);
  return out;
}

// What gdb printed for the value history entry `name` ("$3"), or "".
std::string value_printed(const std::string& out, const std::string& name) {
  size_t at = out.find(name + " = ");
  if (at == std::string::npos) return "";
  at += name.size() + 3;
  return out.substr(at, out.find('\n', at) - at);
}

bool has_gdb() { return std::system("command -v gdb-multiarch > /dev/null 2>&1") == 0; }

TEST(GdbSession, AScriptedSessionSeesTheFlightWithoutChangingIt) {
  if (!has_gdb()) GTEST_SKIP() << "gdb-multiarch is not installed (scripts/setup installs it)";
  TempFolder folder("gdb-session");
  const sim::FlightSetup setup = hover_setup(3.0);
  DebuggedFlight flight(setup);
  std::string out = run_gdb(flight.port(),
                            "break control\n"
                            "continue\n"
                            "print rxmode\n"           // a global
                            "next\n"                   // step over
                            "advance 71\n"
                            "step\n"                   // into gestures2
                            "bt\n"
                            "finish\n"                 // a local's value comes back
                            "info locals\n"
                            "delete\n"
                            "watch lastlooptime\n"
                            "continue\n"
                            "delete\n"
                            "print/x *(unsigned int*)0xE000E018\n"  // SysTick's current value: twice the same, halted
                            "print/x *(unsigned int*)0xE000E018\n"
                            "print/x *(unsigned int*)0x40005414\n"  // I2C status: a flag-clearing read, peeked
                            "monitor time\n"
                            "continue\n",
                            folder);
  const sim::FlightRecord& with_gdb = flight.finish();
  EXPECT_NE(out.find("Breakpoint 1, control ()"), std::string::npos) << out;
  EXPECT_NE(out.find("$1 = 123"), std::string::npos) << out;
  EXPECT_NE(out.find("gestures2 () at"), std::string::npos) << out;
  EXPECT_NE(out.find(" in control () at "), std::string::npos) << out;  // gestures2's caller, in the backtrace
  EXPECT_NE(out.find("Value returned is $2 = 0"), std::string::npos) << out;
  EXPECT_NE(out.find("command = "), std::string::npos) << out;  // info locals in control
  EXPECT_NE(out.find("Hardware watchpoint 2: lastlooptime"), std::string::npos) << out;
  EXPECT_NE(out.find("New value = "), std::string::npos) << out;
  std::string first = value_printed(out, "$3"), second = value_printed(out, "$4");
  ASSERT_FALSE(first.empty()) << out;
  EXPECT_EQ(first, second) << "the clock moved while the core was halted";
  EXPECT_NE(out.find("simulated time 2."), std::string::npos) << out;
  EXPECT_NE(out.find("exited normally"), std::string::npos) << out;

  const sim::FlightRecord plain = sim::fly(setup);
  EXPECT_EQ(csv_of(with_gdb, folder, "gdb.csv"), csv_of(plain, folder, "plain.csv"));
}

TEST(GdbSession, AVariableChangedFromGdbChangesTheFlight) {
  if (!has_gdb()) GTEST_SKIP() << "gdb-multiarch is not installed (scripts/setup installs it)";
  TempFolder folder("gdb-change");
  DebuggedFlight flight(hover_setup(3.6));
  std::string out = run_gdb(flight.port(),
                            "monitor run-for 3.1\n"  // past the failsafe second: the LEDs show commands
                            "break control\n"
                            "continue\n"
                            "set var ledcommand = 1\n"  // the LEDs' acknowledgement flash, half a second
                            "delete\n"
                            "continue\n",
                            folder);
  const sim::FlightRecord& changed = flight.finish();
  EXPECT_NE(out.find("stopped at 3.1"), std::string::npos) << out;
  EXPECT_NE(out.find("exited normally"), std::string::npos) << out;
  const sim::FlightRecord plain = sim::fly(hover_setup(3.6));
  ASSERT_EQ(changed.rows.size(), plain.rows.size());
  size_t first_difference = changed.rows.size();
  int led_rows_differing = 0;
  for (size_t i = 0; i < changed.rows.size(); ++i) {
    bool differs = changed.rows[i].led1 != plain.rows[i].led1 || changed.rows[i].led2 != plain.rows[i].led2;
    led_rows_differing += differs;
    if (differs && first_difference == changed.rows.size()) first_difference = i;
  }
  EXPECT_GT(led_rows_differing, 50) << "the firmware did not see ledcommand change";
  ASSERT_LT(first_difference, changed.rows.size());
  EXPECT_GE(changed.rows[first_difference].t_s, 3.1);  // not before the change
}

TEST(GdbSession, AFaultStopsTheCoreWhereBacktraceFindsIt) {
  if (!has_gdb()) GTEST_SKIP() << "gdb-multiarch is not installed (scripts/setup installs it)";
  TempFolder folder("gdb-fault");
  DebuggedFlight flight(hover_setup(2.5));
  std::string out = run_gdb(flight.port(),
                            "monitor run-for 2.4\n"
                            "monitor fault undefined-instruction _Z7controlv\n"
                            "continue\n"
                            "bt\n"
                            "continue\n",
                            folder);
  flight.finish();
  EXPECT_NE(out.find("Program received signal SIGILL"), std::string::npos) << out;
  EXPECT_NE(out.find("#0  HardFault_Handler ()"), std::string::npos) << out;
  EXPECT_NE(out.find("#1  <signal handler called>"), std::string::npos) << out;
  EXPECT_NE(out.find("#2  control () at "), std::string::npos) << out;
}

// A raw client of the protocol.
class RawClient {
 public:
  explicit RawClient(uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() { close(); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  void send_raw(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  void send_packet(const std::string& payload) { send_raw(sim::gdb::frame(payload)); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  // The next acknowledgement character or packet payload ("+", "-", "$payload"); "" on a timeout or close.
  std::string next() {
    while (true) {
      for (size_t i = 0; i < pending_.size(); ++i) {
        char c = pending_[i];
        if (c == '+' || c == '-') {
          pending_.erase(0, i + 1);
          return std::string(1, c);
        }
        if (c == '$') {
          size_t hash = pending_.find('#', i);
          if (hash == std::string::npos || hash + 2 >= pending_.size()) break;
          std::string payload = pending_.substr(i + 1, hash - i - 1);
          pending_.erase(0, hash + 3);
          return "$" + payload;
        }
      }
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, kReplyTimeoutMs) <= 0) return "";
      char buffer[4096];
      ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got <= 0) return "";
      pending_.append(buffer, static_cast<size_t>(got));
    }
  }
  // The next packet, skipping acknowledgements.
  std::string reply() {
    std::string r;
    do r = next();
    while (r == "+");
    return r;
  }

 private:
  int fd_;
  bool connected_ = false;
  std::string pending_;
};

TEST(GdbSession, BadPacketsASecondDebuggerAndADroppedConnectionLeaveTheFlightFlying) {
  const sim::FlightSetup setup = hover_setup(0.4);
  DebuggedFlight flight(setup);
  RawClient client(flight.port());
  ASSERT_TRUE(client.connected());

  struct Exchange {
    const char* what;
    std::string sent;      // raw bytes
    std::string expected;  // the first answer
  };
  const std::vector<Exchange> exchanges = {
      {"a good packet", sim::gdb::frame("?"), "+"},
      {"its reply", "", "$S05"},
      {"a damaged checksum", "$g#00", "-"},
      {"a checksum that is not hex", "$g#zz", "-"},
      {"an unknown packet", sim::gdb::frame("qNoSuchThing"), "+"},
      {"its empty reply", "", "$"},
      {"a malformed memory read", sim::gdb::frame("mzz,4"), "+"},
      {"its error", "", "$E01"},
      {"memory outside the map", sim::gdb::frame("m60000000,4"), "+"},
      {"its error", "", "$E14"},
      {"a register beyond the description", sim::gdb::frame("p40"), "+"},
      {"its error", "", "$E00"},
      {"the stack pointer at reset", sim::gdb::frame("pd"), "+"},
      {"its value", "", "$00100020"},
  };
  for (const Exchange& e : exchanges) {
    if (!e.sent.empty()) client.send_raw(e.sent);
    EXPECT_EQ(client.next(), e.expected) << e.what;
  }

  // A second debugger is told and turned away; the first goes on.
  {
    RawClient second(flight.port());
    ASSERT_TRUE(second.connected());
    std::string message = second.next();
    ASSERT_EQ(message.substr(0, 2), "$O") << message;
    std::optional<std::vector<uint8_t>> text = sim::gdb::from_hex(message.substr(2));
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(std::string(text->begin(), text->end()).find("one at a time"), std::string::npos);
    EXPECT_EQ(second.next(), "$E01");
  }
  client.send_packet("qAttached");
  EXPECT_EQ(client.reply(), "$1");

  // Gone without a word: the flight flies to its end.
  client.close();
  const sim::FlightRecord& record = flight.finish();
  EXPECT_EQ(record.rows.size(), sim::fly(setup).rows.size());
}

}  // namespace
