#include "flight/fault_campaign.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "board/register_map.h"
#include "engines/emulated/emulated_engine.h"
#include "flight/calibration_page.h"
#include "flight/flight_queries.h"
#include "fmc.h"
#include "memory_map.h"
#include "world/bayang_transmitter.h"
#include "world/radio_interferer.h"
#include "world/scenario.h"

namespace sim {

namespace {

// ---- the flights ------------------------------------------------------------
//
// Every flight begins alike: the transmitter is switched on at 0.5 s and
// sends bind packets for 2 s, which wait in the transceiver's queue while the
// firmware calibrates its gyro; the craft binds as its loop starts (about
// 2.3 s) and the data packets bring the link up at 2.5 s. At 2.6 s the pilot
// arms: on the bench the throttle goes to 0.8 and the motors run; in flight
// the pilot holds 0.5 m in level mode (there from about 3.5 s). Faults come
// at 3.0 s on the bench and at 3.8 s in flight.

constexpr double kLinkUp = 2.5;
constexpr double kArm = 2.6;
constexpr double kBenchFault = 3.0;
constexpr double kFlightFault = 3.8;
// Real seconds of one loop pass: 1000 us of the firmware's clock, which runs
// a little ahead of real time, plus at most one pacing poll.
constexpr double kPass = 0.00105;

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

std::string fixed(double v, int decimals) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

std::string seconds_text(double t) { return fixed(t, 3) + " s"; }
std::string ms_text(double s) { return fixed(s * 1e3, 1) + " ms"; }

std::string head(double duration) { return "duration = " + num(duration) + "\n"; }
std::string transmitter_on(double at) { return "[transmitter]\npower_on = " + num(at) + "\n"; }

std::string transmitter_event(double at, const std::string& what) {
  return "[[transmitter.events]]\nat = " + num(at) + "\n" + what + "\n";
}

std::string sticks(double at, const std::string& what) { return "[[sticks]]\nat = " + num(at) + "\n" + what + "\n"; }

// On the simulated craft: level mode, holding 0.5 m from the arming on, the
// hold ending at `hold_until`.
std::string flying(double duration, const std::string& more = "", double hold_until = -1) {
  if (hold_until < 0) hold_until = duration;
  return head(duration) + transmitter_on(0.5) + "[[switches]]\nat = 0.0\nlevel = true\n" +
         "[[altitude_hold]]\nfrom = " + num(kArm) + "\nuntil = " + num(hold_until) +
         "\naltitude = 0.5\nclimb_rate = 1.0\n" + more;
}

// On the bench with the motors running from the arming on.
std::string running(double duration, const std::string& more = "") {
  return head(duration) + transmitter_on(0.5) + sticks(kArm, "throttle = 0.8") + more;
}

// On the bench, bound, the motors never armed.
std::string idle(double duration, const std::string& more = "") { return head(duration) + transmitter_on(0.5) + more; }

// Sticks held where no stick rests, from power-on: roll, pitch, yaw and a
// throttle below centre (never armed).
constexpr double kHeldSticks[4] = {0.3, -0.4, 0.2, 0.3};
std::string held_sticks() {
  return sticks(0.0, "roll = " + num(kHeldSticks[0]) + "\npitch = " + num(kHeldSticks[1]) + "\nyaw = " +
                         num(kHeldSticks[2]) + "\nthrottle = " + num(kHeldSticks[3]));
}

// ---- injecting -------------------------------------------------------------

// Takes a probe: what an injection saw, under its name.
using Note = std::function<void(const std::string& name, std::vector<double> value)>;

// `what` at board time `t` of the power-on (the flight's time at the first).
void at_time(PowerOnAccess& a, double t, std::function<void()> what) {
  a.board.clock.schedule(seconds(t), std::move(what));
}

void repeat(VirtualClock* clock, uint64_t at, uint64_t step, uint64_t end, const std::shared_ptr<std::function<void()>>& what) {
  if (at > end) return;
  clock->schedule(at, [=] {
    (*what)();
    repeat(clock, at + step, step, end, what);
  });
}

// `what` every `period` seconds from `from` until `until`, and no more.
void every(PowerOnAccess& a, double from, double until, double period, std::function<void()> what) {
  repeat(&a.board.clock, seconds(from), microseconds(period * 1e6), seconds(until),
         std::make_shared<std::function<void()>>(std::move(what)));
}

// A fault at time `t` of the first power-on.
std::function<void(PowerOnAccess&)> at_first_power_on(double t, const std::function<void(Board&)>& fault) {
  return [t, fault](PowerOnAccess& a) {
    if (a.power_on != 0) return;
    Board* board = &a.board;
    at_time(a, t, [board, fault] { fault(*board); });
  };
}

bool all_motors_off(Board& board) {
  for (int m = 0; m < 4; ++m) {
    if (board.h_bridges.drive(m).fraction != 0) return false;
  }
  return true;
}

std::vector<double> motor_duties(Board& board) {
  std::vector<double> out;
  out.reserve(4);
  for (int m = 0; m < 4; ++m) out.push_back(board.h_bridges.drive(m).fraction);
  return out;
}

// The sticks as the firmware decodes them from what the transmitter sends
// for the held sticks.
std::array<float, 4> held_sticks_decoded() {
  auto centred = [](double v) { return static_cast<float>(BayangTransmitter::stick_raw(v) - 512) * 0.001953125f; };
  return {centred(kHeldSticks[0]), centred(kHeldSticks[1]), centred(kHeldSticks[2]),
          static_cast<float>(BayangTransmitter::throttle_raw(kHeldSticks[3])) * 0.000976562f};
}

// Watches the firmware's `rx` every millisecond from `from`: notes when it
// first holds the held sticks, and the first moment it holds anything else
// but zeros (no packet yet, or failsafe).
void watch_sticks(PowerOnAccess& a, double from, double until) {
  Engine* engine = &a.engine;
  Note note = a.probe;
  auto state = std::make_shared<int>(0);  // 1: the held sticks seen, 2: something else noted
  std::array<float, 4> want = held_sticks_decoded();
  every(a, from, until, 0.001, [engine, note, state, want] {
    if (*state == 2) return;
    std::array<float, 4> rx{};
    bool zero = true, held = true;
    for (size_t i = 0; i < 4; ++i) {
      rx[i] = engine->firmware().get<float>("rx", i);
      zero = zero && rx[i] == 0.0f;
      held = held && rx[i] == want[i];
    }
    if (held && *state == 0) {
      *state = 1;
      note("sticks as sent", {});
    } else if (!held && !zero) {
      *state = 2;
      note("sticks changed to", {rx[0], rx[1], rx[2], rx[3]});
    }
  });
}

// Counts the data packets that reach the air with a checksum that does not
// add up; notes the count at `report_at`.
void count_corrupted_packets(PowerOnAccess& a, double report_at) {
  auto count = std::make_shared<int>(0);
  a.board.air.listen([count](const RadioPacket& p) {
    if (p.payload.size() != 15 || p.payload[0] == 0xA4) return;
    unsigned sum = 0;
    for (size_t i = 0; i < 14; ++i) sum += p.payload[i];
    if ((sum & 0xFFu) != p.payload[14]) ++*count;
  });
  Note note = a.probe;
  at_time(a, report_at, [note, count] { note("corrupted data packets on the air", {static_cast<double>(*count)}); });
}

// Notes the firmware's clock wrapping past 2^32 us.
void watch_clock_wrap(PowerOnAccess& a, double until) {
  Engine* engine = &a.engine;
  Note note = a.probe;
  auto last = std::make_shared<uint32_t>(0);
  every(a, 0.2, until, 0.001, [engine, note, last] {
    uint32_t now = engine->firmware().get<uint32_t>("globalticks");
    if (now < *last) note("firmware clock wrapped", {});
    *last = now;
  });
}

// Counts the main loop's passes between `from` and `until` (each pass
// renews `maintime`) and notes the count at `until`.
void count_loop_passes(PowerOnAccess& a, double from, double until) {
  Engine* engine = &a.engine;
  Note note = a.probe;
  auto passes = std::make_shared<int>(0);
  auto last = std::make_shared<uint32_t>(0);
  every(a, from, until, 0.0005, [engine, passes, last] {
    uint32_t now = engine->firmware().get<uint32_t>("maintime");
    if (now != *last && *last != 0) ++*passes;
    *last = now;
  });
  at_time(a, until, [note, passes] { note("loop passes after the calibration", {static_cast<double>(*passes)}); });
}

// Notes the motors' duties at the first LED write after the engine took a
// processor fault: the blink-code stop's first blink.
void watch_fault_stop(PowerOnAccess& a) {
  Board* board = &a.board;
  Engine* engine = &a.engine;
  Note note = a.probe;
  auto seen = std::make_shared<bool>(false);
  a.board.bus.observe([board, engine, note, seen](const BusAccess& access) {
    if (*seen || !access.is_write) return;
    using namespace regs::gpio;
    bool led1 = (access.address == GPIOA_BASE + kBor || access.address == GPIOA_BASE + kBcr) && (access.value & pin(6));
    bool led2 = (access.address == GPIOF_BASE + kBor || access.address == GPIOF_BASE + kBcr) && (access.value & pin(0));
    if (!(led1 || led2) || engine->first_fault().empty()) return;
    *seen = true;
    note("first LED write of the stop, motor duties", motor_duties(*board));
  });
}

// ---- checking ----------------------------------------------------------------

// The facts a check observes; a fact that does not hold makes the row fail
// and is marked in the observed outcome.
class Outcome {
 public:
  Outcome& see(bool holds, const std::string& fact) {
    if (!observed_.empty()) observed_ += "; ";
    observed_ += holds ? fact : "[!] " + fact;
    passed_ = passed_ && holds;
    return *this;
  }
  FaultVerdict verdict() const { return FaultVerdict{observed_, passed_}; }

 private:
  std::string observed_;
  bool passed_ = true;
};

std::string blink_text(const FlightRecord& r) {
  if (r.blink_code == 0) return "no blink code";
  return "blink code " + std::to_string(r.blink_code) + " (shown whole at " + seconds_text(r.blink_code_at_s) + ")";
}

// When a probe was taken, if it was.
std::optional<double> note_at(const FlightRecord& r, const std::string& name) {
  const Probe* p = find_probe(r, name);
  if (p == nullptr) return std::nullopt;
  return p->t_s;
}

// The numbers a probe took, each with `decimals`, between spaces ("" when there is none).
std::string note_text(const FlightRecord& r, const std::string& name, int decimals) {
  const Probe* p = find_probe(r, name);
  std::string out;
  if (p != nullptr) {
    for (double v : p->value) out += (out.empty() ? "" : " ") + fixed(v, decimals);
  }
  return out;
}

// The number a probe took, or -1.
long note_number(const FlightRecord& r, const std::string& name) {
  const Probe* p = find_probe(r, name);
  return p == nullptr || p->value.empty() ? -1 : static_cast<long>(p->value[0]);
}

void see_blink(Outcome& o, const FlightRecord& r, int code) { o.see(r.blink_code == code, blink_text(r)); }

void see_main_loop(Outcome& o, const FlightRecord& r, bool wanted) {
  std::optional<double> at = first_time(r, EventKind::main_loop_running);
  o.see(at.has_value() == wanted, at ? "main loop from " + seconds_text(*at) : "start-up never reached the main loop");
}

void see_never_driven(Outcome& o, const FlightRecord& r) {
  o.see(!motors_ever_driven(r), motors_ever_driven(r) ? "a motor was driven" : "motors never driven");
}

void see_liberror(Outcome& o, const FlightRecord& r, uint32_t wanted) {
  uint32_t count = r.power_ons.empty() ? 0 : r.power_ons.back().liberror;
  o.see(count == wanted, "liberror " + std::to_string(count));
}

// Still in the air holding its height at the end of the flight, motors running.
void see_flying_at_end(Outcome& o, const FlightRecord& r) {
  const LogRow& last = r.rows.back();
  bool flying = last.altitude_m > 0.3 && last.altitude_m < 0.8 && !motors_stopped(last) && last.failsafe == 0;
  o.see(flying, "at " + seconds_text(last.t_s) + (motors_stopped(last) ? " motors off" : " motors running") + " at " +
                    fixed(last.altitude_m, 2) + " m");
}

// Level within `limit_deg` on roll and pitch from `from` on.
void see_level_from(Outcome& o, const FlightRecord& f, double from, double limit_deg) {
  double worst = 0;
  for (const LogRow& row : f.rows) {
    if (row.t_s >= from) worst = std::max({worst, std::fabs(row.attitude_deg[0]), std::fabs(row.attitude_deg[1])});
  }
  o.see(worst < limit_deg, "tilted at most " + fixed(worst, 1) + " deg");
}

// No failsafe from `from` on.
void see_link_held(Outcome& o, const FlightRecord& r, double from) {
  std::optional<double> lost;
  for (const LogRow& row : r.rows) {
    if (row.t_s >= from && row.failsafe) {
      lost = row.t_s;
      break;
    }
  }
  o.see(!lost, lost ? "failsafe at " + seconds_text(*lost) : "link held");
}

// The sticks watch: the held sticks arrived and nothing else ever showed.
void see_sticks_kept(Outcome& o, const FlightRecord& r) {
  std::optional<double> arrived = note_at(r, "sticks as sent");
  std::optional<double> changed = note_at(r, "sticks changed to");
  o.see(arrived.has_value(), arrived ? "rx as sent from " + seconds_text(*arrived) : "rx never held the sent sticks");
  o.see(!changed, changed ? "rx changed to " + note_text(r, "sticks changed to", 4) + " at " + seconds_text(*changed)
                          : "rx never held anything else");
}

// The first row after `after` where `when` holds.
template <class When>
std::optional<double> first_row(const FlightRecord& r, double after, When when) {
  for (const LogRow& row : r.rows) {
    if (row.t_s > after && when(row)) return row.t_s;
  }
  return std::nullopt;
}

// The LED patterns noted after `after`: dark and lit milliseconds of each flash.
struct Flash {
  // cppcheck-suppress unusedStructMember ; read through the optional the search returns
  double t_s, off_ms, on_ms;
};
// In whole milliseconds, as the timeline shows them.
std::vector<Flash> flashes_after(const FlightRecord& r, double after) {
  std::vector<Flash> out;
  for (const TimelineEvent& e : all(r, EventKind::led_pattern, after)) {
    const LedPattern& p = e.leds();
    if (p.kind == LedPattern::Kind::flashing)
      out.push_back(Flash{e.t_s, std::nearbyint((p.period_s - p.lit_s) * 1000.0), std::nearbyint(p.lit_s * 1000.0)});
  }
  return out;
}

// The LED pattern last noted before `t`.
std::string led_pattern_at(const FlightRecord& f, double t) {
  std::string shown = "never noted";
  for (const TimelineEvent& e : all(f, EventKind::led_pattern)) {
    if (e.t_s < t) shown = e.leds().describe();
  }
  return shown;
}

// The first steady light after `after`.
std::optional<double> steady_leds_at(const FlightRecord& f, double after) {
  std::optional<TimelineEvent> e =
      first_leds(f, [](const LedPattern& p) { return p.kind == LedPattern::Kind::steady; }, after);
  if (!e) return std::nullopt;
  return e->t_s;
}

// The low-battery pattern while bound: 250 ms dark, 250 ms lit of the
// firmware's clock, which runs a few per cent ahead of real time.
bool low_battery_flash(const Flash& f) { return f.off_ms > 200 && f.off_ms < 260 && f.on_ms > 200 && f.on_ms < 260; }

// ---- the calibration record --------------------------------------------------

// A record an earlier calibration left: offsets, save number 4.
constexpr float kOldGyro[3] = {1.5f, -2.5f, 3.0f};
constexpr float kOldAccel[3] = {10.0f, -20.0f, 30.0f};
constexpr uint32_t kOldSaves = 4;

FlashController::Page old_record() {
  CalibrationRecord record;
  for (size_t i = 0; i < 3; ++i) {
    record.gyro[i] = kOldGyro[i];
    record.accel[i] = kOldAccel[i];
  }
  record.saves = kOldSaves;
  return calibration_page(record);
}

// A page of garbage behind a valid marker: NaNs, infinities, huge values and
// seeded noise.
FlashController::Page garbage_page() {
  FlashController::Page page;
  uint32_t x = 0x9E3779B9u;
  for (uint32_t& w : page) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    w = x;
  }
  page[CalibrationRecord::kMarkerWord] = CalibrationRecord::kMarker;
  page[1] = 0x7FC00000u;  // NaN
  page[2] = 0x7F800000u;  // +infinity
  page[3] = float_word(3.0e9f);
  page[4] = 0xFFFFFFFFu;  // erased: a NaN
  page[5] = float_word(-1.0e30f);
  page[6] = float_word(7000.0f);
  return page;
}

bool offsets_usable(const FirmwareAtEnd& f) {
  for (int i = 0; i < 3; ++i) {
    if (!std::isfinite(f.gyrocal[i]) || std::fabs(f.gyrocal[i]) > 32768.0f) return false;
    if (!std::isfinite(f.accelcal[i]) || std::fabs(f.accelcal[i]) > 500.0f) return false;
  }
  return true;
}

bool accel_equals(const FirmwareAtEnd& f, const float want[3]) {
  for (int i = 0; i < 3; ++i) {
    if (f.accelcal[i] != want[i]) return false;
  }
  return true;
}

std::string offsets_text(const FirmwareAtEnd& f) {
  std::string out = "gyrocal";
  for (float g : f.gyrocal) out += " " + fixed(g, 2);
  out += ", accelcal";
  for (float a : f.accelcal) out += " " + fixed(a, 2);
  return out;
}

// The gesture that saves a calibration: made from 1.5 s, flicks from 3.0 s,
// recognised at about 4.35 s; the calibration and the save end at about 8 s.
std::string calibrating(double duration, const std::string& more = "") {
  return idle(duration, "[[gestures]]\nat = 1.5\ngesture = \"calibrate\"\n" + more);
}
constexpr double kSaveDone = 8.3;

// ---- the rows ----------------------------------------------------------------

constexpr uint32_t kI2cDataRegister = I2C1_BASE + regs::i2c::kDtr;
constexpr uint32_t kFlashCommandRegister = FMC_BASE + regs::fmc::kCmr;

// A new row of the table; the caller fills in its flight, fault and check.
FaultRow& add(std::vector<FaultRow>& rows, std::string group, std::string name, std::string injected, std::string expected) {
  FaultRow row;
  row.group = std::move(group);
  row.name = std::move(name);
  row.injected = std::move(injected);
  row.expected = std::move(expected);
  rows.push_back(std::move(row));
  return rows.back();
}

void add_i2c_rows(std::vector<FaultRow>& rows) {
  {
    FaultRow& r = add(rows, "I2C", "sensor absent at power-on", "the motion sensor acknowledges nothing from power-on",
                      "blink code 4: the identity check comes before the I2C check (code 7); the motors are never driven");
    r.scenario = idle(8.0);
    r.inject = [](PowerOnAccess& a) { a.board.motion_sensor.set_absent(true); };
    r.check = [](const FlightRecord& f) {
      Outcome o;
      see_blink(o, f, 4);
      see_main_loop(o, f, false);
      see_never_driven(o, f);
      return o.verdict();
    };
  }
  {
    constexpr int kHeldFor = 9;
    FaultRow& r = add(rows, "I2C", "SDA held low at power-on",
                      "the sensor holds SDA low from power-on until it has seen " + std::to_string(kHeldFor) + " clock pulses",
                      "the start-up recovery clocks SCL until SDA is let go, then a normal start: main loop, no failed transaction");
    r.scenario = idle(3.0);
    r.inject = [](PowerOnAccess& a) {
      a.board.motion_sensor.hold_sda_at_power_on(kHeldFor);
      auto pulses = std::make_shared<int>(0);
      auto released = std::make_shared<bool>(false);
      Board* board = &a.board;
      Note note = a.probe;
      a.board.i2c_bus.on_scl_pulse([board, note, pulses, released] {
        ++*pulses;
        if (!*released && board->i2c_bus.sda()) {
          *released = true;
          note("SDA let go after clock pulses", {static_cast<double>(*pulses)});
        }
      });
      at_time(a, 0.05, [note, pulses] { note("recovery pulses in all", {static_cast<double>(*pulses)}); });
    };
    r.check = [](const FlightRecord& f) {
      Outcome o;
      long released = note_number(f, "SDA let go after clock pulses");
      long pulses = note_number(f, "recovery pulses in all");
      o.see(released == kHeldFor, released < 0 ? "SDA never let go" : "SDA let go after " + std::to_string(released) + " pulses");
      o.see(pulses == kHeldFor, std::to_string(pulses) + " recovery pulses in all");
      see_main_loop(o, f, true);
      see_blink(o, f, 0);
      see_liberror(o, f, 0);
      return o.verdict();
    };
  }
  {
    FaultRow& r = add(rows, "I2C", "20 refused transactions in flight",
                      "in flight the sensor refuses its address for 20 transactions",
                      "flies on: liberror 20, no blink code, the craft holds its height");
    r.scenario = flying(5.5);
    r.physics = true;
    r.inject = at_first_power_on(kFlightFault, [](Board& b) { b.motion_sensor.nack_next_transactions(20); });
    r.check = [](const FlightRecord& f) {
      Outcome o;
      see_liberror(o, f, 20);
      see_blink(o, f, 0);
      see_level_from(o, f, kFlightFault, 5);
      see_flying_at_end(o, f);
      return o.verdict();
    };
  }
  {
    FaultRow& r = add(rows, "I2C", "21 refused transactions in flight",
                      "with the motors running the sensor refuses its address for 21 transactions",
                      "blink code 8, all four motors off within one loop pass of the 21st failure");
    r.scenario = running(16.0);
    r.inject = [](PowerOnAccess& a) {
      if (a.power_on != 0) return;
      Board* board = &a.board;
      Engine* engine = &a.engine;
      Note note = a.probe;
      at_time(a, kBenchFault, [board] { board->motion_sensor.nack_next_transactions(21); });
      auto seen = std::make_shared<int>(0);  // bit 0: liberror past 20, bit 1: motors off
      // On the chip a refused transaction spends its whole poll budget: the
      // 21 take about a tenth of a second there.
      every(a, kBenchFault, kBenchFault + 0.3, 20e-6, [board, engine, note, seen] {
        if (!(*seen & 1) && engine->firmware().get<uint32_t>("liberror") > 20) {
          *seen |= 1;
          note("liberror past 20", {});
        }
        if (!(*seen & 2) && all_motors_off(*board)) {
          *seen |= 2;
          note("all four motors off", {});
        }
      });
    };
    r.check = [](const FlightRecord& f) {
      Outcome o;
      see_blink(o, f, 8);
      std::optional<double> failed = note_at(f, "liberror past 20");
      std::optional<double> off = note_at(f, "all four motors off");
      o.see(failed.has_value(), failed ? "liberror past 20 at " + seconds_text(*failed) : "liberror never past 20");
      o.see(off && failed && *off >= *failed && *off - *failed <= kPass,
            off && failed ? "motors off " + ms_text(*off - *failed) + " later" : "motors never all off");
      o.see(off && motors_stopped_from(f, *off), "motors off from then on");
      return o.verdict();
    };
  }
  {
    FaultRow& r = add(rows, "I2C", "a byte lost in one burst",
                      "in flight the sensor stretches byte 5 of one 14-byte read for 3 ms",
                      "flies on: the read is retried once, liberror 1, no blink code");
    r.scenario = flying(5.5);
    r.physics = true;
    r.inject = at_first_power_on(kFlightFault, [](Board& b) { b.motion_sensor.stretch_byte_of_next_read(5); });
    r.check = [](const FlightRecord& f) {
      Outcome o;
      see_liberror(o, f, 1);
      see_blink(o, f, 0);
      see_level_from(o, f, kFlightFault, 5);
      see_flying_at_end(o, f);
      return o.verdict();
    };
  }
}

void add_radio_rows(std::vector<FaultRow>& rows) {
  {
    // Off at 3.8 s in a hover; on again at 5.2 s: 2 s of bind packets, then
    // data packets with wrong checksums (set from 6 s, so that the first data
    // packet has one) until 7.5 s, then valid ones.
    constexpr double kOff = kFlightFault, kBackOn = 5.2, kValidFrom = 7.5;
    FaultRow& r = add(rows, "radio", "transmitter off in flight",
                      "in a hover the transmitter goes off; back on later it sends bind packets, then data with wrong "
                      "checksums, then valid data; the pilot keeps the throttle up",
                      "failsafe within 1 s and one pass of the last packet, motors zero, the craft falls; no motor "
                      "restart until the first valid packet");
    r.scenario = flying(8.0,
                        sticks(kOff, "throttle = 0.8") + transmitter_event(kOff, "power = \"off\"") +
                            transmitter_event(kBackOn, "power = \"on\"") + transmitter_event(6.0, "wrong_checksum = true") +
                            transmitter_event(kValidFrom, "wrong_checksum = false"),
                        kOff);
    r.physics = true;
    r.check = [](const FlightRecord& f) {
      Outcome o;
      std::optional<double> failsafe = first_row(f, kOff, [](const LogRow& row) { return row.failsafe != 0; });
      if (!failsafe) return o.see(false, "no failsafe").verdict();
      double after = *failsafe - kOff;
      o.see(after > 0.85 && after <= 1.0 + kPass, "failsafe " + ms_text(after) + " after the transmitter went off");
      std::optional<double> stop = motors_stop_at(f, *failsafe);
      o.see(stop && *stop - *failsafe <= kPass, stop ? "motors zero " + ms_text(*stop - *failsafe) + " later" : "motors never zero");
      // The craft climbs when the link goes; its rotors coast on for a
      // while after the motors stop, so it falls within 2 s, not at once.
      double from = row_at(f, *failsafe).altitude_m, lowest = from;
      for (const LogRow& row : f.rows) {
        if (row.t_s > *failsafe && row.t_s < *failsafe + 2.0) lowest = std::min(lowest, row.altitude_m);
      }
      o.see(from > 0.3 && lowest < 0.05, "fell from " + fixed(from, 2) + " m to " + fixed(lowest, 2) + " m");
      std::optional<double> back = first_time(f, EventKind::link_back, *failsafe);
      o.see(back && *back >= kValidFrom, back ? "link back at " + seconds_text(*back) : "link never back");
      if (!stop || !back) return o.verdict();
      o.see(motors_stopped_from(f, *stop, *back), "motors off through the bind packets and the wrong checksums");
      std::optional<double> again = first_row(f, *back, [](const LogRow& row) { return !motors_stopped(row); });
      // Failsafe zeroes the sticks, and a throttle stick at zero asks for the
      // inverted-flight direction: back upright through the 0.1 s dead time.
      o.see(again && *again - *back < 0.12, again ? "running again " + ms_text(*again - *back) + " after it, through the dead time" : "never running again");
      return o.verdict();
    };
  }
  {
    FaultRow& r = add(rows, "radio", "50 % packet loss", "in flight half the transmitter's packets never reach the air",
                      "flies on: no failsafe, the craft holds its height");
    r.scenario = flying(5.5, transmitter_event(kFlightFault, "packet_loss = 0.5"));
    r.physics = true;
    r.check = [](const FlightRecord& f) {
      Outcome o;
      see_link_held(o, f, kArm);
      see_blink(o, f, 0);
      see_level_from(o, f, kFlightFault, 5);
      see_flying_at_end(o, f);
      return o.verdict();
    };
  }
  {
    FaultRow& r = add(rows, "radio", "random bit errors in packets",
                      "from the first data packet on, 30 % of the packets have one bit flipped after the checksum was made",
                      "no corrupted packet ever changes the sticks: rx holds exactly what was sent; the link stays up");
    r.scenario = idle(4.5, held_sticks() + transmitter_event(2.4, "corruption = 0.3"));
    r.inject = [](PowerOnAccess& a) {
      watch_sticks(a, kLinkUp, 4.5);
      count_corrupted_packets(a, 4.49);
    };
    r.check = [](const FlightRecord& f) {
      Outcome o;
      long corrupted = note_number(f, "corrupted data packets on the air");
      o.see(corrupted >= 100, std::to_string(corrupted) + " corrupted data packets sent");
      see_sticks_kept(o, f);
      see_link_held(o, f, kArm);
      return o.verdict();
    };
  }
  {
    constexpr double kSecondOn = 3.0;
    FaultRow& r = add(rows, "radio", "a second transmitter binds",
                      "once the craft is bound, a second transmitter (its own address and channels, every stick the other "
                      "way) is switched on and binds",
                      "ignored: the craft stays with the first transmitter; its sticks never show the second's");
    r.scenario = idle(6.0, held_sticks());
    r.inject = [](PowerOnAccess& a) {
      auto second = std::make_shared<BayangTransmitter>(a.board.clock, a.board.air, 99);
      second->set_identity(BayangIdentity{{0x11, 0x22, 0x33, 0x44, 0x55}, {0x15, 0x2A, 0x3C, 0x40}});
      second->set_sticks(BayangSticks{-1.0, 1.0, -1.0, 1.0});
      second->power_on_at(seconds(kSecondOn));
      a.keep.push_back(second);
      watch_sticks(a, kLinkUp, 6.0);
      Note note = a.probe;
      BayangTransmitter* tx = second.get();
      at_time(a, 5.99, [note, tx] {
        note("second transmitter sent bind packets", {static_cast<double>(tx->bind_packets_sent())});
        note("second transmitter sent data packets", {static_cast<double>(tx->data_packets_sent())});
      });
    };
    r.check = [](const FlightRecord& f) {
      Outcome o;
      long binds = note_number(f, "second transmitter sent bind packets");
      long data = note_number(f, "second transmitter sent data packets");
      o.see(binds == BayangTransmitter::kBindPackets && data > 400,
            "the second sent " + std::to_string(binds) + " bind and " + std::to_string(data) + " data packets");
      see_sticks_kept(o, f);
      see_link_held(o, f, kArm);
      return o.verdict();
    };
  }
  {
    constexpr double kTransmitterOn = 2.5;
    FaultRow& r = add(rows, "radio", "interference on the bind channel",
                      "another device keeps the bind channel busy 80 % of the time while the craft listens for a bind packet",
                      "binds once a bind packet gets through; the link comes up with the first data packets");
    r.scenario = head(5.0) + transmitter_on(kTransmitterOn) + held_sticks();
    r.inject = [](PowerOnAccess& a) {
      auto interferer =
          std::make_shared<RadioInterferer>(a.board.clock, a.board.air, BayangTransmitter::kBindChannel, 0.8, 5);
      interferer->send_between(0, seconds(5.0));
      a.keep.push_back(interferer);
      watch_sticks(a, kTransmitterOn, 5.0);
      Note note = a.probe;
      RadioAir* air = &a.board.air;
      at_time(a, 4.49, [note, air] { note("packets garbled on the air", {static_cast<double>(air->packets_garbled())}); });
    };
    r.check = [](const FlightRecord& f) {
      Outcome o;
      long garbled = note_number(f, "packets garbled on the air");
      o.see(garbled > 500, std::to_string(garbled) + " packets garbled by 4.49 s");
      std::optional<double> bound = first_time(f, EventKind::bound);
      double data_from = kTransmitterOn + 2.0;
      o.see(bound && *bound > kTransmitterOn && *bound < data_from, bound ? "bound at " + seconds_text(*bound) : "never bound");
      std::optional<double> link = first_time(f, EventKind::link_back, kTransmitterOn);
      o.see(link && *link < data_from + 0.02, link ? "link up at " + seconds_text(*link) : "link never up");
      see_sticks_kept(o, f);
      return o.verdict();
    };
  }
}

void add_power_rows(std::vector<FaultRow>& rows) {
  {
    FaultRow& r = add(rows, "power and clock", "battery below 3.3 V at power-on", "a bench supply of 3.25 V in place of the battery",
                      "blink code 2; the motors are never driven");
    r.scenario = idle(8.0);
    r.bench_supply_v = 3.25;
    r.check = [](const FlightRecord& f) {
      Outcome o;
      see_blink(o, f, 2);
      see_main_loop(o, f, false);
      see_never_driven(o, f);
      return o.verdict();
    };
  }
  {
    constexpr double kTakeOff = 3.2;
    FaultRow& r = add(rows, "power and clock", "battery sagging under load in flight",
                      "a worn cell at 20 % charge with 0.7 ohm inside: 3.7 V at rest, below 3 V at hover",
                      "steady LEDs on the ground; the low-battery LEDs (250 ms off, 250 ms on) in flight");
    // The pilot's own guess of the hover command is the default craft's; the
    // 0.7 this row once gave was the Crazyflie set's need on the sagging cell,
    // and on the default craft it climbed at full thrust until the flight ended.
    r.scenario = head(6.0) + transmitter_on(0.5) +
                 "[craft]\nbattery_charge = 0.2\nbattery_resistance = 0.7\n" +
                 "[[switches]]\nat = 0.0\nlevel = true\n[[altitude_hold]]\nfrom = " + num(kTakeOff) +
                 "\nuntil = 6.0\naltitude = 0.5\nclimb_rate = 1.0\n";
    r.physics = true;
    r.check = [](const FlightRecord& f) {
      Outcome o;
      std::string before = led_pattern_at(f, kTakeOff);
      o.see(before == "steady on", "on the ground, bound: LEDs " + before);
      std::optional<double> airborne = first_time(f, EventKind::airborne);
      o.see(airborne.has_value(), airborne ? "airborne at " + seconds_text(*airborne) : "never airborne");
      double lowest = 10;
      for (const LogRow& row : f.rows) {
        if (airborne && row.t_s > *airborne + 0.3) lowest = std::min(lowest, row.battery_v);
      }
      o.see(lowest < 3.0, "the cell at " + fixed(lowest, 2) + " V in flight");
      std::optional<Flash> low;
      for (const Flash& flash : flashes_after(f, kTakeOff)) {
        if (!low && low_battery_flash(flash)) low = flash;
      }
      o.see(low && airborne && low->t_s > *airborne,
            low ? "LEDs " + fixed(low->off_ms, 0) + " ms off, " + fixed(low->on_ms, 0) + " ms on from " + seconds_text(low->t_s)
                : "no low-battery LEDs");
      return o.verdict();
    };
  }
  {
    FaultRow& r = add(rows, "power and clock", "full battery at full throttle",
                      "a full cell, the throttle stick at full from the arming on",
                      "no low-battery LEDs: steady on once the arming acknowledgement is over");
    r.scenario = head(5.0) + transmitter_on(0.5) + sticks(kArm, "throttle = 1.0");
    r.physics = true;
    r.check = [](const FlightRecord& f) {
      Outcome o;
      double lowest = 10;
      for (const LogRow& row : f.rows) {
        if (row.t_s > kArm + 0.2) lowest = std::min(lowest, row.battery_v);
      }
      o.see(lowest < 4.0, "the cell down to " + fixed(lowest, 2) + " V at full throttle");
      std::optional<Flash> low;
      for (const Flash& flash : flashes_after(f, kLinkUp)) {
        if (!low && low_battery_flash(flash)) low = flash;
      }
      o.see(!low, low ? "low-battery LEDs at " + seconds_text(low->t_s) : "no low-battery LEDs");
      std::optional<double> steady = steady_leds_at(f, kArm + 0.5);
      o.see(steady.has_value(), steady ? "LEDs steady from " + seconds_text(*steady) : "LEDs never steady");
      return o.verdict();
    };
  }
  auto waits = [](const FlightRecord& f) {
    Outcome o;
    see_main_loop(o, f, false);
    see_blink(o, f, 0);
    see_never_driven(o, f);
    return o.verdict();
  };
  {
    FaultRow& r = add(rows, "power and clock", "PLL never locking", "the PLL never reports its lock",
                      "start-up waits in the clock set-up; no blink code, the motors never driven");
    r.scenario = idle(3.0);
    r.inject = [](PowerOnAccess& a) { a.board.rcc.fail_pll_never_locks(); };
    r.check = waits;
  }
  {
    FaultRow& r = add(rows, "power and clock", "HSI never stable", "the internal oscillator never reports itself stable",
                      "start-up waits in the clock set-up; no blink code, the motors never driven");
    r.scenario = idle(3.0);
    r.inject = [](PowerOnAccess& a) { a.board.rcc.fail_hsi_never_stable(); };
    r.check = waits;
  }
}

// Notes the first page erase the firmware starts after `from`.
void watch_erase_request(PowerOnAccess& a, double from) {
  Board* board = &a.board;
  Note note = a.probe;
  auto seen = std::make_shared<bool>(false);
  uint64_t after = seconds(from);
  a.board.bus.observe([board, note, seen, after](const BusAccess& access) {
    if (*seen || !access.is_write || access.address != kFlashCommandRegister || !(access.value & FMC_CMR_START)) return;
    if (board->clock.now() < after) return;
    *seen = true;
    note("page erase started", {});
  });
}

void add_flash_rows(std::vector<FaultRow>& rows) {
  {
    FaultRow& r = add(rows, "flash", "write-protected page at the calibration gesture",
                      "the calibration page holds a record (save 4) and is write-protected when the pilot makes the "
                      "calibration gesture",
                      "the calibration runs, the save is aborted at the erase; the old record stays as it was; the loop goes on");
    r.scenario = calibrating(8.6);
    r.flash_page = old_record();
    r.inject = [](PowerOnAccess& a) {
      a.board.fmc.set_write_protected(true);
      watch_erase_request(a, 4.0);
      count_loop_passes(a, kSaveDone - 0.3, kSaveDone + 0.2);
    };
    r.check = [](const FlightRecord& f) {
      Outcome o;
      std::optional<double> erase = note_at(f, "page erase started");
      o.see(erase.has_value(), erase ? "save began at " + seconds_text(*erase) : "no save attempted");
      o.see(f.flash_page == old_record(), f.flash_page == old_record() ? "old record intact" : "the page changed");
      o.see(f.calibration_saves == 0, std::to_string(f.calibration_saves) + " pages erased");
      uint32_t saves = f.power_ons.empty() ? 0 : f.power_ons.back().writecount;
      o.see(saves == kOldSaves, "writecount " + std::to_string(saves));
      see_blink(o, f, 0);
      long passes = note_number(f, "loop passes after the calibration");
      o.see(passes > 400, "then " + std::to_string(passes) + " loop passes in 0.5 s");
      return o.verdict();
    };
  }
  // A save is an erase and ten word programs; the power goes after `cut` of them.
  for (int cut = 0; cut <= 11; ++cut) {
    std::string when = cut == 0    ? "before the erase"
                       : cut == 1  ? "after the erase"
                       : cut == 11 ? "after the last word"
                                   : "after word " + std::to_string(cut - 1) + " of 10";
    FaultRow& r = add(rows, "flash", "power cut " + when,
                      "the page holds a record (save 4); the power goes " + when +
                          " of the save after the calibration gesture; the next power-on loads the page",
                      "the next power-on never uses NaN or out-of-range offsets: it loads the old record, no record, or the new one");
    r.scenario = calibrating(9.0, "[[power_cycles]]\nat = " + num(kSaveDone) + "\noff_for = 0.2\n");
    r.flash_page = old_record();
    r.inject = [cut](PowerOnAccess& a) {
      if (a.power_on == 0) a.board.fmc.cut_power_after_operations(cut);
    };
    r.check = [cut](const FlightRecord& f) {
      Outcome o;
      if (f.power_ons.size() != 2) return o.see(false, std::to_string(f.power_ons.size()) + " power-ons").verdict();
      const FirmwareAtEnd& saved = f.power_ons[0];
      const FirmwareAtEnd& next = f.power_ons[1];
      o.see(saved.writecount == kOldSaves + 1, "the save numbered " + std::to_string(saved.writecount));
      std::string loaded;
      if (next.writecount == kOldSaves && accel_equals(next, kOldAccel)) {
        loaded = "the old record";
      } else if (next.writecount == kOldSaves + 1 && accel_equals(next, saved.accelcal.data())) {
        loaded = "the new record";
      } else if (next.writecount == 0 && next.accelcal == std::array<float, 3>{}) {
        loaded = "no record";
      }
      bool wanted = cut == 0 ? loaded == "the old record" : cut == 11 ? loaded == "the new record" : !loaded.empty();
      o.see(wanted, "next power-on: " + (loaded.empty() ? "a record of its own" : loaded) + " (save " +
                        std::to_string(next.writecount) + ")");
      o.see(offsets_usable(next), offsets_text(next));
      return o.verdict();
    };
  }
  {
    FaultRow& r = add(rows, "flash", "a page holding garbage",
                      "at power-on the page holds a record marker followed by NaN, infinite, huge and random words",
                      "not taken for a record: offsets from zero, writecount 0, a normal start");
    r.scenario = idle(2.8);
    r.flash_page = garbage_page();
    r.check = [](const FlightRecord& f) {
      Outcome o;
      const FirmwareAtEnd& first = f.power_ons.front();
      bool fresh = first.accelcal == std::array<float, 3>{} && first.writecount == 0 && offsets_usable(first);
      for (float g : first.gyrocal) fresh = fresh && std::fabs(g) < 50;
      o.see(fresh, offsets_text(first) + ", writecount " + std::to_string(first.writecount));
      see_main_loop(o, f, true);
      see_blink(o, f, 0);
      return o.verdict();
    };
  }
}

// A processor fault while the motors run: code 5, the motors stopped within
// a pass and at the stop's first LED write.
FaultVerdict check_fault_stop(const FlightRecord& f) {
  Outcome o;
  see_blink(o, f, 5);
  o.see(!f.fault.empty(), f.fault.empty() ? "no processor fault" : "fault: " + f.fault);
  std::optional<double> stop = motors_stop_at(f, kBenchFault);
  o.see(stop && *stop - kBenchFault <= 2 * kPass && motors_stopped_from(f, *stop),
        stop ? "motors off from " + seconds_text(*stop) : "motors never off");
  std::string first = note_text(f, "first LED write of the stop, motor duties", 2);
  o.see(first == "0.00 0.00 0.00 0.00", first.empty() ? "no LED write in the stop" : "motor duties at the first blink: " + first);
  return o.verdict();
}

// Where the firmware's clock starts so that it wraps at about the moment the
// row wants: `native_us` and `emulated_us` are what the clock, started from
// 0, reads at that moment on each engine (the native engine's runs a few per
// cent further ahead of real time: it charges no time for computation, so
// the pacing polls more often), and the wrap falls between the two.
constexpr uint32_t wrap_offset(uint32_t native_us, uint32_t emulated_us) {
  return static_cast<uint32_t>(4294967296ull - (static_cast<uint64_t>(native_us) + emulated_us) / 2);
}

std::string clock_start(uint32_t offset) { return "[craft]\nclock_offset_us = " + std::to_string(offset) + "\n"; }

void see_wrap_within(Outcome& o, const FlightRecord& f, double from, std::optional<double> until, const std::string& what) {
  std::optional<double> wrap = note_at(f, "firmware clock wrapped");
  o.see(wrap && until && *wrap > from && *wrap < *until,
        wrap ? "clock wrapped at " + seconds_text(*wrap) + " " + what : "clock never wrapped");
}

// The fault, and the watch that notes the firmware's clock wrapping.
std::function<void(PowerOnAccess&)> wrapping(double until, const std::function<void(PowerOnAccess&)>& more = {}) {
  return [more, until](PowerOnAccess& a) {
    watch_clock_wrap(a, until);
    if (more) more(a);
  };
}

void add_core_rows(std::vector<FaultRow>& rows) {
  {
    FaultRow& r = add(rows, "core", "invalid access in flight",
                      "with the motors running the I2C controller's data register starts answering with a bus error",
                      "blink code 5 (hard fault); all four motors stopped before the first blink");
    r.scenario = running(11.0);
    r.inject = [](PowerOnAccess& a) {
      if (a.power_on != 0) return;
      Board* board = &a.board;
      at_time(a, kBenchFault, [board] { board->bus.refuse(kI2cDataRegister, "the I2C controller has stopped answering"); });
      watch_fault_stop(a);
    };
    r.check = check_fault_stop;
  }
  {
    FaultRow& r = add(rows, "core", "undefined instruction in flight",
                      "with the motors running the first instruction of control() in the flash becomes an undefined instruction",
                      "blink code 5 (hard fault); all four motors stopped before the first blink");
    r.scenario = running(11.0);
    r.inject = [](PowerOnAccess& a) {
      if (a.power_on != 0) return;
      if (auto* emulated = dynamic_cast<EmulatedEngine*>(&a.engine)) {
        emulated->plant_undefined_instruction("_Z7controlv", seconds(kBenchFault));
      }
      watch_fault_stop(a);
    };
    r.check = check_fault_stop;
    r.emulated_only = "the native engine runs the firmware as host code, which has no instruction in the chip's flash to corrupt";
  }
  {
    FaultRow& r = add(rows, "core", "a loop pass stretched past 0.02 s", "with the motors running one loop pass is held for 25 ms",
                      "blink code 3; the motors stopped at the next pass");
    r.scenario = running(9.0);
    r.inject = at_first_power_on(kBenchFault, [](Board& b) { b.clock.advance(milliseconds(25)); });
    r.check = [](const FlightRecord& f) {
      Outcome o;
      see_blink(o, f, 3);
      std::optional<double> stop = motors_stop_at(f, kBenchFault);
      o.see(stop && *stop - kBenchFault <= 0.025 + 2 * kPass && motors_stopped_from(f, *stop),
            stop ? "motors off from " + seconds_text(*stop) : "motors never off");
      return o.verdict();
    };
  }

  // The firmware's clock started so that it wraps past 2^32 us in the middle
  // of what each row watches; every row checks that the wrap fell there.
  {
    // Arming at 2.6 s, the dead time to 2.7 s; the wrap at about 2.65 s.
    FaultRow& r = add(rows, "core", "clock wrap while arming",
                      "the firmware's clock wraps past 2^32 us inside the dead time that follows the arming",
                      "arms as always: the motors start after the 0.1 s dead time, the acknowledgement flash ends on time");
    r.scenario = running(3.5, clock_start(wrap_offset(2800400, 2772800)));
    r.inject = wrapping(3.5);
    r.check = [](const FlightRecord& f) {
      Outcome o;
      std::optional<double> armed = first_time(f, EventKind::armed);
      std::optional<double> driven = first_row(f, kArm, [](const LogRow& row) { return !motors_stopped(row); });
      if (!armed || !driven) return o.see(false, "never armed and running").verdict();
      see_wrap_within(o, f, *armed, driven, "in the dead time");
      o.see(*driven - *armed > 0.085 && *driven - *armed < 0.11, "motors driven " + ms_text(*driven - *armed) + " after the arming");
      std::optional<double> ack = first_time(f, EventKind::led_pattern, *armed);
      std::optional<double> steady = steady_leds_at(f, *armed);
      o.see(ack && steady && *steady < *armed + 0.8, steady ? "acknowledgement over by " + seconds_text(*steady) : "LEDs never steady again");
      see_blink(o, f, 0);
      return o.verdict();
    };
  }
  {
    constexpr double kReverse = 2.9;
    FaultRow& r = add(rows, "core", "clock wrap while reversing",
                      "the firmware's clock wraps past 2^32 us inside the dead time of a reversal to inverted flight",
                      "the sequencer keeps both directions off for its 0.1 s and then reverses");
    r.scenario = running(3.5, sticks(kReverse, "throttle = 0.2") + clock_start(wrap_offset(3118300, 3080100)));
    r.inject = wrapping(3.5);
    r.check = [](const FlightRecord& f) {
      Outcome o;
      std::optional<double> inverted = first_row(f, kReverse, [](const LogRow& row) { return row.motor_direction[0] == -1; });
      if (!inverted) return o.see(false, "never reversed").verdict();
      see_wrap_within(o, f, kReverse, inverted, "in the dead time");
      o.see(*inverted - kReverse > 0.085 && *inverted - kReverse < 0.11, "reversed " + ms_text(*inverted - kReverse) + " after the stick");
      o.see(f.bridge_violations.empty(), f.bridge_violations.empty() ? "no H-bridge violation" : f.bridge_violations.front());
      see_blink(o, f, 0);
      return o.verdict();
    };
  }
  {
    constexpr double kOff = kBenchFault;
    FaultRow& r = add(rows, "core", "clock wrap before failsafe",
                      "the transmitter goes off and the firmware's clock wraps past 2^32 us before the failsafe second is over",
                      "failsafe one second after the last packet, as always; the motors stop");
    r.scenario = running(4.5, transmitter_event(kOff, "power = \"off\"") + clock_start(wrap_offset(3648000, 3592400)));
    r.inject = wrapping(4.5);
    r.check = [](const FlightRecord& f) {
      Outcome o;
      std::optional<double> failsafe = first_row(f, kOff, [](const LogRow& row) { return row.failsafe != 0; });
      if (!failsafe) return o.see(false, "no failsafe").verdict();
      see_wrap_within(o, f, kOff, failsafe, "before the failsafe");
      double after = *failsafe - kOff;
      o.see(after > 0.9 && after <= 1.0 + kPass, "failsafe " + ms_text(after) + " after the transmitter went off");
      std::optional<double> stop = motors_stop_at(f, *failsafe);
      o.see(stop && *stop - *failsafe <= kPass && motors_stopped_from(f, *stop), "motors off with it");
      see_blink(o, f, 0);
      return o.verdict();
    };
  }
  {
    FaultRow& r = add(rows, "core", "clock wrap during a gesture",
                      "the firmware's clock wraps past 2^32 us between the flicks of the aux4-on gesture",
                      "the gesture is recognised as always: aux[4] set on the last return to centre, the acknowledgement flash");
    r.scenario = idle(5.0, "[[gestures]]\nat = 1.5\ngesture = \"aux4-on\"\n" + clock_start(wrap_offset(3807000, 3746100)));
    r.inject = wrapping(5.0, [](PowerOnAccess& a) {
      Engine* engine = &a.engine;
      Note note = a.probe;
      auto set = std::make_shared<bool>(false);
      every(a, 2.0, 5.0, 0.001, [engine, note, set] {
        if (!*set && engine->firmware().get<uint8_t>("aux", 4) != 0) {
          *set = true;
          note("aux[4] set", {});
        }
      });
    });
    r.check = [](const FlightRecord& f) {
      Outcome o;
      std::optional<double> set = note_at(f, "aux[4] set");
      if (!set) return o.see(false, "gesture never recognised").verdict();
      see_wrap_within(o, f, 3.0, set, "between the flicks");
      // The last flick ends at 4.25 s; the command comes 0.1 s into the centre after it.
      o.see(*set > 4.3 && *set < 4.45, "aux[4] set at " + seconds_text(*set));
      std::optional<double> ack = first_time(f, EventKind::led_pattern, *set);
      o.see(ack && *ack < *set + 0.4, ack ? "acknowledged from " + seconds_text(*ack) : "no acknowledgement");
      see_blink(o, f, 0);
      return o.verdict();
    };
  }
}

std::vector<FaultRow> build_campaign() {
  std::vector<FaultRow> rows;
  add_i2c_rows(rows);
  add_radio_rows(rows);
  add_power_rows(rows);
  add_flash_rows(rows);
  add_core_rows(rows);
  return rows;
}

}  // namespace

const std::vector<FaultRow>& fault_campaign() {
  static const std::vector<FaultRow> rows = build_campaign();
  return rows;
}

std::vector<std::string> fault_groups() {
  std::vector<std::string> groups;
  for (const FaultRow& row : fault_campaign()) {
    if (groups.empty() || groups.back() != row.group) groups.push_back(row.group);
  }
  return groups;
}

FlightSetup fault_flight(const FaultRow& row, EngineKind engine, const std::string& image_path) {
  FlightSetup setup;
  setup.scenario = parse_scenario(row.scenario, row.name);
  setup.scenario.name = row.name;
  setup.engine = engine;
  setup.image_path = image_path;
  setup.physics = row.physics;
  setup.bench_supply_v = row.bench_supply_v;
  setup.flash_page = row.flash_page;
  setup.inject = row.inject;
  // A blink code shown whole ends the flight: nothing more happens after it.
  setup.stop_after_blink_s = 0.2;
  return setup;
}

FaultResult run_fault(const FaultRow& row, EngineKind engine, const std::string& image_path) {
  FaultResult result;
  if (engine == EngineKind::native && !row.emulated_only.empty()) {
    result.verdict = FaultVerdict{"emulated engine only: " + row.emulated_only, true};
    return result;
  }
  result.ran = true;
  auto started = std::chrono::steady_clock::now();
  FlightSetup setup = fault_flight(row, engine, image_path);
  try {
    result.record = fly(setup);
    result.flight_s = result.record.duration_s;
    result.verdict = row.check(result.record);
  } catch (const std::runtime_error& e) {
    result.verdict = FaultVerdict{std::string("the flight could not be flown: ") + e.what(), false};
  }
  result.host_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return result;
}

}  // namespace sim
