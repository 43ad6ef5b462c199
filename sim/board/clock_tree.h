// The clock frequencies the RCC's configuration gives the buses and the ADC,
// for the models whose timing follows their peripheral clock.
#pragma once

#include "board/rcc_model.h"

namespace sim {

struct ClockFrequencies {
  double system_hz;
  double ahb_hz;
  double apb1_hz;
  double apb2_hz;
  double adc_hz;  // APB2 divided by the ADC prescaler
};

ClockFrequencies clock_frequencies(const RccModel& rcc);

}  // namespace sim
