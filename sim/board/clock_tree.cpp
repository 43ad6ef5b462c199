#include "board/clock_tree.h"

namespace sim {

namespace {
constexpr double kHsiHz = 8e6;
constexpr double kHseHz = 8e6;  // nominal; the board has no crystal

double pll_hz(uint32_t cfg) {
  unsigned factor = (((cfg >> 18) & 15u) | (((cfg >> 27) & 1u) << 4)) + 2u;
  double input = kHsiHz / 2;
  if (cfg & (1u << 16)) input = (cfg & (1u << 17)) ? kHseHz / 2 : kHseHz;
  return input * factor;
}

// AHB prescaler: 0xxx is 1, 1000..1111 are 2, 4, 8, 16, 64, 128, 256, 512.
double ahb_divider(uint32_t field) {
  static constexpr double dividers[8] = {2, 4, 8, 16, 64, 128, 256, 512};
  return (field & 8u) ? dividers[field & 7u] : 1.0;
}

// APB prescalers: 0xx is 1, 100..111 are 2, 4, 8, 16.
double apb_divider(uint32_t field) { return (field & 4u) ? static_cast<double>(2u << (field & 3u)) : 1.0; }
}  // namespace

ClockFrequencies clock_frequencies(const RccModel& rcc) {
  uint32_t cfg = rcc.configuration();
  ClockFrequencies f{};
  switch (rcc.system_clock()) {
    case ClockSource::hsi: f.system_hz = kHsiHz; break;
    case ClockSource::hse: f.system_hz = kHseHz; break;
    case ClockSource::pll: f.system_hz = pll_hz(cfg); break;
  }
  f.ahb_hz = f.system_hz / ahb_divider((cfg >> 4) & 15u);
  f.apb1_hz = f.ahb_hz / apb_divider((cfg >> 8) & 7u);
  f.apb2_hz = f.ahb_hz / apb_divider((cfg >> 11) & 7u);
  static constexpr double adc_dividers[4] = {2, 4, 6, 8};
  f.adc_hz = f.apb2_hz / adc_dividers[(cfg >> 14) & 3u];
  return f;
}

}  // namespace sim
