// Timed stick sequences for the gesture recognizer, and a driver that turns
// them into one call per control step.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// Roll and pitch held for `us`: the first call of the hold and its last
// call are `us` apart; the next hold starts one step after that last call.
struct StickHold {
  float roll;
  float pitch;
  uint32_t us;
};

inline constexpr float kStickCentre = 0.0f;
inline constexpr float kStickFull = 0.9f;

inline StickHold centre(uint32_t us) { return {kStickCentre, kStickCentre, us}; }
inline StickHold left(uint32_t us) { return {-kStickFull, kStickCentre, us}; }
inline StickHold right(uint32_t us) { return {kStickFull, kStickCentre, us}; }
inline StickHold down(uint32_t us) { return {kStickCentre, -kStickFull, us}; }
inline StickHold up(uint32_t us) { return {kStickCentre, kStickFull, us}; }

// The sticks that make command 1..4: centre idle, then three flicks, each
// followed by a centre hold. The last centre hold lasts `last_centre_us`.
inline std::vector<StickHold> command_sticks(int command, uint32_t last_centre_us = 300000) {
  const uint32_t flick = 300000, gap = 300000;
  StickHold first = left(flick), last = down(flick);
  switch (command) {
    case 1:
      break;
    case 2:
      first = right(flick);
      break;
    case 3:
      first = down(flick);
      break;
    default:
      first = up(flick);
      last = up(flick);
      break;
  }
  return {centre(1200000), first, centre(gap), first, centre(gap), last, centre(last_centre_us)};
}

// Calls `step(time, roll, pitch)` for every control step of the holds,
// starting at `start`, `period` microseconds apart within a hold.
// `step` returns false to stop early.
inline uint32_t drive_sticks(const std::vector<StickHold>& holds, uint32_t start, uint32_t period,
                             const std::function<bool(size_t hold, uint32_t offset, uint32_t time,
                                                      float roll, float pitch)>& step) {
  uint32_t t = start;
  for (size_t h = 0; h < holds.size(); ++h) {
    const StickHold& hold = holds[h];
    for (uint32_t off = 0;; off += period) {
      if (off > hold.us) off = hold.us;
      if (!step(h, off, t + off, hold.roll, hold.pitch)) return t + off;
      if (off == hold.us) break;
    }
    t += hold.us + period;
  }
  return t;
}
