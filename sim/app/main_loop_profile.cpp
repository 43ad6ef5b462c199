#include "main_loop_profile.h"

#include <stdexcept>
#include <string>

#include "board/virtual_clock.h"
#include "engines/emulated/emulated_engine.h"
#include "engines/emulated/thumb_calls.h"

namespace sim {

const char* loop_phase_name(LoopPhase phase) {
  switch (phase) {
    case LoopPhase::sensor_read: return "sensor read";
    case LoopPhase::control_step: return "control step";
    case LoopPhase::battery_and_leds: return "battery and LEDs";
    case LoopPhase::radio_poll: return "radio poll";
    case LoopPhase::pacing_wait: return "pacing wait";
  }
  return "?";
}

namespace {
ElfSymbol function(const EmulatedEngine& engine, const char* mangled, const char* name) {
  std::optional<ElfSymbol> s = engine.symbol(mangled);
  if (!s || !s->is_function) throw std::runtime_error(engine.image().path() + ": no function " + name);
  return *s;
}
}  // namespace

MainLoopProfile::MainLoopProfile(EmulatedEngine& engine, const VirtualClock& clock) : clock_(clock) {
  ElfSymbol main_function = function(engine, "main", "main");
  ElfSymbol checkrx = function(engine, "_Z7checkrxv", "checkrx");
  // The loop's call of checkrx is the last one in main; the pass's work ends where it returns.
  std::vector<uint32_t> calls = thumb_calls(engine.image(), main_function, checkrx);
  if (calls.empty()) throw std::runtime_error(engine.image().path() + ": main does not call checkrx");
  engine.on_reaching(calls.back() + 4, [this] { end_of_radio_poll(); });
  engine.on_reaching(function(engine, "_Z12sixaxis_readv", "sixaxis_read").address,
                     [this] { mark(LoopPhase::sensor_read); });
  engine.on_reaching(function(engine, "_Z7controlv", "control").address, [this] { mark(LoopPhase::control_step); });
  engine.on_reaching(function(engine, "_Z8adc_readi", "adc_read").address, [this] { mark(LoopPhase::battery_and_leds); });
  engine.on_reaching(checkrx.address, [this] { mark(LoopPhase::radio_poll); });
}

// A phase begins; each one follows the one before it in a pass, and a
// function called elsewhere (adc_read before the loop, sixaxis_read in a
// calibration) marks nothing.
void MainLoopProfile::mark(LoopPhase phase) {
  if (!looping_) return;
  const uint64_t now = clock_.now();
  const int next = static_cast<int>(phase_) + 1;
  if (phase == LoopPhase::sensor_read && phase_ == LoopPhase::pacing_wait) {
    if (in_pass_) {
      current_[static_cast<int>(LoopPhase::pacing_wait)] = now - phase_start_;
      passes_.push_back(current_);
    }
    in_pass_ = true;
    current_ = {};
  } else if (static_cast<int>(phase) != next) {
    return;
  } else {
    current_[static_cast<int>(phase_)] = now - phase_start_;
  }
  phase_ = phase;
  phase_start_ = now;
}

// The instruction after the call is also where the pacing loop goes round:
// only the first time after checkrx ends the radio poll.
void MainLoopProfile::end_of_radio_poll() {
  const uint64_t now = clock_.now();
  if (looping_ && phase_ != LoopPhase::radio_poll) return;
  if (looping_) current_[static_cast<int>(LoopPhase::radio_poll)] = now - phase_start_;
  if (!looping_) loop_began_at_ = now;
  looping_ = true;
  phase_ = LoopPhase::pacing_wait;
  phase_start_ = now;
}

}  // namespace sim
