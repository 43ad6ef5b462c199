/*
 * Keeps a radio channel partly busy by a chain of clock events, each sending one frame and
 * scheduling the next after a random gap.
 */
#include "world/radio_interferer.h"

#include <stdexcept>

namespace sim {

namespace {
RadioPacket frame(int channel) {
  RadioPacket p;
  p.channel = channel;
  p.address = {0xE7, 0xE7, 0xE7, 0xE7, 0xE7};
  p.payload.assign(RadioInterferer::kPayloadBytes, 0x55);
  return p;
}
}  // namespace

uint64_t RadioInterferer::frame_airtime() { return RadioAir::airtime(frame(0)); }

RadioInterferer::RadioInterferer(VirtualClock& clock, RadioAir& air, int channel, double busy_share, uint32_t seed)
    : clock_(clock), air_(air), channel_(channel), random_(seed) {
  if (!(busy_share > 0 && busy_share < 1)) throw std::invalid_argument("interferer: the busy share must be between 0 and 1");
  // Busy for one airtime in every airtime / busy_share on average.
  double airtime_us = static_cast<double>(frame_airtime()) / kCyclesPerMicrosecond;
  // The distribution takes a rate, the reciprocal of the mean gap. A busy share of 0.25 gives a
  // mean gap of three airtimes, so one in four is busy.
  gap_us_ = std::exponential_distribution<double>(1.0 / (airtime_us * (1.0 / busy_share - 1.0)));
}

void RadioInterferer::send_between(uint64_t at, uint64_t until) {
  clock_.schedule(at, [this, until, alive = std::weak_ptr<int>(alive_)] {
    if (!alive.expired()) send(until);
  });
}

void RadioInterferer::send(uint64_t until) {
  // Checked only before sending, so a frame started just before the end still goes out whole.
  if (clock_.now() >= until) return;
  air_.transmit(frame(channel_));
  ++sent_;
  // Counting the airtime from this frame's start keeps the chain's own frames from overlapping.
  uint64_t next = clock_.now() + frame_airtime() + microseconds(gap_us_(random_));
  clock_.schedule(next, [this, until, alive = std::weak_ptr<int>(alive_)] {
    if (!alive.expired()) send(until);
  });
}

}  // namespace sim
