#include "devices/h_bridge.h"

#include <cstdio>

namespace sim {

std::string HBridgeViolation::describe() const {
  char buf[128];
  const double t = to_seconds(at);
  switch (kind) {
    case Kind::both_directions_high:
      std::snprintf(buf, sizeof buf, "%.6f s: both direction inputs high", t);
      break;
    case Kind::direction_change_without_dead_time:
      std::snprintf(buf, sizeof buf, "%.6f s: direction reversed after %.6f s with both inputs low", t, dead_time_s);
      break;
    case Kind::duty_on_unselected_input:
      std::snprintf(buf, sizeof buf, "%.6f s: motor %d has duty on the input of the unselected direction", t, motor);
      break;
  }
  return buf;
}

HBridges::HBridges(VirtualClock& clock, TimerPins& pins, const HBridgeWiring& wiring)
    : clock_(clock), pins_(pins), wiring_(wiring), held_since_(clock.now()) {
  taken_at_.fill(clock.now());
  for (const BoardPin* p : {&wiring_.direction0, &wiring_.direction1}) {
    p->port->on_change(1u << p->pin, [this](int, bool) { watch(); });
  }
  pins_.on_change([this] { watch(); });
}

int HBridges::direction() const {
  const bool d0 = level(wiring_.direction0), d1 = level(wiring_.direction1);
  if (d0 == d1) return -1;
  return d0 ? 0 : 1;
}

double HBridges::forward_duty(int motor) const {
  const BoardPin& p = wiring_.forward[motor];
  return pins_.duty(*p.port, p.pin);
}

double HBridges::reverse_duty(int motor) const {
  const BoardPin& p = wiring_.reverse[motor];
  return pins_.duty(*p.port, p.pin);
}

MotorDrive HBridges::drive(int motor) const {
  switch (direction()) {
    case 0:
      return MotorDrive{reverse_duty(motor), MotorDrive::upright};
    case 1:
      return MotorDrive{forward_duty(motor), MotorDrive::inverted};
    default:
      return MotorDrive{0.0, MotorDrive::undriven};
  }
}

void HBridges::record(HBridgeViolation::Kind kind, int motor, double dead_time_s) {
  violations_.push_back(HBridgeViolation{kind, clock_.now(), motor, dead_time_s});
}

void HBridges::integrate() {
  const uint64_t now = clock_.now();
  const auto cycles = static_cast<double>(now - held_since_);
  const bool d0 = level(wiring_.direction0), d1 = level(wiring_.direction1);
  const int state = d0 && d1 ? 2 : d0 ? 0 : d1 ? 1 : -1;
  for (int motor = 0; motor < 4; ++motor) {
    Held& h = held_[static_cast<size_t>(motor)];
    BridgeDrive& s = shares_[static_cast<size_t>(motor)];
    if (h.state == 0) {
      s.upright_selected += cycles;
      s.upright_on += cycles * h.duty;
    } else if (h.state == 1) {
      s.inverted_selected += cycles;
      s.inverted_on += cycles * h.duty;
    } else if (h.state == 2) {
      s.shorted += cycles;
    }
    h.state = state;
    h.duty = state == 0 ? reverse_duty(motor) : state == 1 ? forward_duty(motor) : 0.0;
  }
  held_since_ = now;
}

BridgeDrive HBridges::take_mean_drive(int motor) {
  integrate();
  return mean_since_taken(motor);
}

std::array<BridgeDrive, 4> HBridges::take_mean_drives() {
  // One integration for all four: nothing changes between the motors.
  integrate();
  std::array<BridgeDrive, 4> means;
  for (int m = 0; m < 4; ++m) means[static_cast<size_t>(m)] = mean_since_taken(m);
  return means;
}

BridgeDrive HBridges::mean_since_taken(int motor) {
  const auto m = static_cast<size_t>(motor);
  const uint64_t now = clock_.now();
  const auto span = static_cast<double>(now - taken_at_[m]);
  BridgeDrive mean;
  if (span <= 0) {
    mean = BridgeDrive::held(drive(motor));
  } else {
    const BridgeDrive& s = shares_[m];
    mean = {s.upright_selected / span, s.upright_on / span, s.inverted_selected / span, s.inverted_on / span,
            s.shorted / span};
  }
  shares_[m] = BridgeDrive{};
  taken_at_[m] = now;
  return mean;
}

void HBridges::watch() {
  integrate();
  const bool d0 = level(wiring_.direction0), d1 = level(wiring_.direction1);
  const uint64_t now = clock_.now();

  if (d0 && d1) {
    if (!both_high_) record(HBridgeViolation::Kind::both_directions_high, -1);
    both_low_since_.reset();
  }
  both_high_ = d0 && d1;

  if (!d0 && !d1 && !both_low_since_) both_low_since_ = now;

  const int selected = direction();
  if (selected >= 0 && selected != selected_) {
    if (established_ >= 0 && selected != established_) {
      const double dead = both_low_since_ ? to_seconds(now - *both_low_since_) : 0.0;
      if (dead < kMinDeadTimeSeconds) record(HBridgeViolation::Kind::direction_change_without_dead_time, -1, dead);
    }
    established_ = selected;
  }
  if (selected >= 0) both_low_since_.reset();
  selected_ = selected;

  for (int motor = 0; motor < 4; ++motor) {
    const double unselected = selected == 0 ? forward_duty(motor) : selected == 1 ? reverse_duty(motor) : 0.0;
    const bool bad = unselected > 0;
    if (bad && !duty_on_unselected_[motor]) record(HBridgeViolation::Kind::duty_on_unselected_input, motor);
    duty_on_unselected_[motor] = bad;
  }
}

}  // namespace sim
