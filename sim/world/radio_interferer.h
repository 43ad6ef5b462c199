// Another device's traffic on one RF channel of the band: frames of its own,
// to an address nothing on the craft listens to, at random moments.
//
// No receiver of ours takes them, but a packet whose airtime overlaps one of
// them on the same channel is garbled and lost (RadioAir). The channel is
// kept busy for `busy_share` of the time on average: each frame is followed
// by a quiet gap drawn from an exponential distribution. The draws come from
// a generator seeded at construction, so a run repeats exactly.
#pragma once

#include <cstdint>
#include <memory>
#include <random>

#include "board/virtual_clock.h"
#include "board/radio_air.h"

namespace sim {

class RadioInterferer {
 public:
  static constexpr int kPayloadBytes = 32;

  // `busy_share` in 0..1 (exclusive of 1).
  RadioInterferer(VirtualClock& clock, RadioAir& air, int channel, double busy_share, uint32_t seed = 1);
  RadioInterferer(const RadioInterferer&) = delete;
  RadioInterferer& operator=(const RadioInterferer&) = delete;

  // The first frame goes out at `at`; from `until` on nothing more is sent.
  void send_between(uint64_t at, uint64_t until);

  uint64_t frames_sent() const { return sent_; }
  static uint64_t frame_airtime();

 private:
  void send(uint64_t until);

  VirtualClock& clock_;
  RadioAir& air_;
  int channel_;
  std::exponential_distribution<double> gap_us_;
  std::mt19937 random_;
  // Events on the clock hold this token weakly and do nothing once it is gone.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  uint64_t sent_ = 0;
};

}  // namespace sim
