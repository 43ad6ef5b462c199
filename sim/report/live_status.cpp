/*
 * Keeps the latest row and two flags followed from events, formats them as one status line, and
 * redraws such a line in place on a terminal.
 */
#include "report/live_status.h"

#include <array>

namespace sim {

void LiveStatus::event(const TimelineEvent& event) {
  switch (event.kind) {
    case EventKind::armed:
      armed_ = true;
      break;
    case EventKind::mode_change:
      level_mode_ = event.number() == 1;
      break;
    // Losing or regaining power clears both flags, so the line shows "disarmed" and "rate" until
    // new events say otherwise.
    case EventKind::power_off:
    case EventKind::power_on_again:
      armed_ = false;
      level_mode_ = false;
      break;
    default:
      break;
  }
}

std::string LiveStatus::text(bool transmitter_on, const std::string& input) const {
  const LogRow& r = row_;
  std::array<char, 256> line{};
  // snprintf cuts a line at 255 characters, so a long input name is shortened, not overrun.
  std::snprintf(line.data(), line.size(),
                "%7.2f s  %-7s  %-8s  %-5s  %-8s  alt %5.2f m  %4.2f V  R %+.2f P %+.2f Y %+.2f T %.2f  tx %-3s  %s",
                r.t_s, r.rxmode == kRxModeBound ? "bound" : "binding", armed_ ? "armed" : "disarmed", level_mode_ ? "level" : "rate",
                r.failsafe != 0 ? "failsafe" : "", r.altitude_m, r.battery_v, r.sticks[0], r.sticks[1], r.sticks[2],
                r.sticks[3], transmitter_on ? "on" : "off", input.c_str());
  return line.data();
}

void StatusLine::show(const std::string& text, double now_s, bool force) {
  if (!force && now_s - shown_at_s_ < period_s_) return;
  shown_at_s_ = now_s;
  // Spaces over what a longer line before left.
  const size_t pad = width_ > text.size() ? width_ - text.size() : 0;
  std::fprintf(out_, "\r%s%*s", text.c_str(), static_cast<int>(pad), "");
  std::fflush(out_);
  width_ = text.size();
}

void StatusLine::finish() {
  // Width 0 means nothing is on show, so a repeated call prints nothing.
  if (width_ == 0) return;
  std::fprintf(out_, "\r%*s\r", static_cast<int>(width_), "");
  std::fflush(out_);
  width_ = 0;
}

}  // namespace sim
