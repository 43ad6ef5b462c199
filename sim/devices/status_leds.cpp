#include "devices/status_leds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sim {

namespace {
constexpr size_t kHistory = 16;
// A blink of a blink code is lit for about half a second; a group ends with
// seconds of darkness.
constexpr double kBlinkMin_s = 0.3, kBlinkMax_s = 0.8, kGroupGap_s = 2.0, kBlinkLit_s = 200000 * 128 / 48e6;
// Without a change for this long a lit LED counts as steady.
constexpr double kSteadyAfter_s = 1.0;
}  // namespace

std::string LedPattern::describe() const {
  char buf[96];
  switch (kind) {
    case Kind::dark: return "dark";
    case Kind::steady: return "steady on";
    case Kind::alternating:
      std::snprintf(buf, sizeof buf, "alternating every %.0f ms", period_s * 500.0);
      return buf;
    case Kind::flashing:
      std::snprintf(buf, sizeof buf, "%.0f ms off, %.0f ms on", (period_s - lit_s) * 1000.0, lit_s * 1000.0);
      return buf;
  }
  return "?";
}

bool LedPattern::same_as(const LedPattern& other, double tolerance_s) const {
  if (kind != other.kind) return false;
  return std::fabs(period_s - other.period_s) <= tolerance_s && std::fabs(lit_s - other.lit_s) <= tolerance_s;
}

StatusLeds::StatusLeds(VirtualClock& clock, BoardPin led1, BoardPin led2) : clock_(clock), led1_(led1), led2_(led2) {
  led1_.port->on_update([this] { observe(); });
  if (led2_.port != led1_.port) led2_.port->on_update([this] { observe(); });
}

void StatusLeds::observe() {
  bool lit1 = led1_.port->mode(led1_.pin) == PinMode::output && !led1_.port->level(led1_.pin);
  bool lit2 = led2_.port->mode(led2_.pin) == PinMode::output && led2_.port->level(led2_.pin);
  if (lit1 != lit_[0]) record(0, lit1);
  if (lit2 != lit_[1]) record(1, lit2);
}

void StatusLeds::record(int led, bool lit) {
  lit_[led] = lit;
  Transition t{clock_.now(), lit};
  history_[led].push_back(t);
  if (history_[led].size() > kHistory) history_[led].pop_front();
  if (led == 0) count_blinks(t);
}

// A blink is LED 1 lit for about half a second (or longer, when it was lit
// already as the blinking began) and dark for about as long before the next;
// a group ends with seconds of darkness. The group is counted once that
// darkness has lasted two seconds, which `blink_code()` notices.
void StatusLeds::count_blinks(const Transition& t) {
  const auto& h = history_[0];
  if (t.lit) {
    settle_group(t.at, true);
    // a dark spell too long for a gap within a group and too short to end one
    if (blinks_in_group_ > 0 && to_seconds(t.at - last_dark_at_) > kBlinkMax_s) blinks_in_group_ = 0;
    return;
  }
  double lit_for = h.size() >= 2 ? to_seconds(t.at - h[h.size() - 2].at) : to_seconds(t.at);
  if (lit_for >= kBlinkMin_s) {
    if (blinks_in_group_ == 0) {
      group_started_at_ =
          static_cast<uint64_t>(static_cast<double>(t.at) - std::min(lit_for, kBlinkLit_s) * kCoreHz);
    }
    ++blinks_in_group_;
  } else {
    blinks_in_group_ = 0;
  }
  last_dark_at_ = t.at;
}

void StatusLeds::settle_group(uint64_t now, bool dark_until_now) const {
  if (blinks_in_group_ == 0 || !dark_until_now || to_seconds(now - last_dark_at_) <= kGroupGap_s) return;
  blink_code_ = blinks_in_group_;
  if (blink_code_seen_at_ == 0) {
    blink_code_seen_at_ = last_dark_at_ + static_cast<uint64_t>(kGroupGap_s * kCoreHz);
    blink_stop_began_at_ = group_started_at_;
  }
  blinks_in_group_ = 0;
}

uint64_t StatusLeds::last_change() const { return history_[0].empty() ? 0 : history_[0].back().at; }

LedPattern StatusLeds::pattern() const {
  LedPattern p;
  const auto& h = history_[0];
  uint64_t now = clock_.now();
  bool quiet = h.empty() || to_seconds(now - h.back().at) > kSteadyAfter_s;
  if (quiet || h.size() < 3) {
    p.kind = lit_[0] || lit_[1] ? LedPattern::Kind::steady : LedPattern::Kind::dark;
    return p;
  }
  // The last full cycle of LED 1: from one lighting to the next.
  size_t last_on = h.size();
  for (size_t i = h.size(); i-- > 0;) {
    if (h[i].lit) {
      last_on = i;
      break;
    }
  }
  if (last_on < 2 || last_on == h.size()) {
    p.kind = LedPattern::Kind::steady;
    return p;
  }
  const Transition& on_now = h[last_on];
  const Transition& off_before = h[last_on - 1];
  const Transition& on_before = h[last_on - 2];
  p.period_s = to_seconds(on_now.at - on_before.at);
  p.lit_s = to_seconds(off_before.at - on_before.at);
  // No change for longer than the cycle would take: the flashing has stopped.
  if (to_seconds(now - h.back().at) > 1.5 * p.period_s) {
    p = LedPattern{};
    p.kind = lit_[0] || lit_[1] ? LedPattern::Kind::steady : LedPattern::Kind::dark;
    return p;
  }
  // The two LEDs out of phase: the calibration's alternating pattern.
  p.kind = (lit_[0] != lit_[1]) ? LedPattern::Kind::alternating : LedPattern::Kind::flashing;
  if (p.kind == LedPattern::Kind::alternating) p.lit_s = 0;
  return p;
}

}  // namespace sim
