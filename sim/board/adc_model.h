// The ADC with its regular sequence, feeding DMA channel 1.
//
// Inputs 0..7 are the port A pins of the same number; a device sets the
// voltage on a pin with set_input(). A result is the input over the 3.3 V
// reference on 12 bits (0..4095), right-aligned unless DAL is set.
//
// As the chip documents it: ADCON powers the converter; RSTCLB and CLB
// (with ADCON set) are cleared by the hardware when the calibration reset
// (2 ADC clock cycles) and the calibration (83 cycles) are done; a regular
// sequence starts on SWRCST with the regular trigger enabled and the software
// source selected (or on writing ADCON again with no other bit changed).
// Each conversion takes its sample time plus 12.5 ADC clock cycles, then the
// result goes to RDTR, EOC is set and, with DMA set, channel 1 is asked for a
// transfer. Scan mode runs the sequence's conversions in order (otherwise the
// first only), continuous mode starts the sequence again at its end.
// The ADC clock is APB2 divided by the RCC's ADC prescaler: 48 MHz / 6 =
// 8 MHz, so with 239.5-cycle samples a conversion is (239.5 + 12.5) / 8 MHz =
// 31.5 us and the four-input sequence 126 us. Each conversion's end is an
// event on the board's clock that schedules the next one; a stop or a
// restart makes the events already scheduled stale. While its APB2 clock is
// off the ADC reads as zeros, ignores writes and converts nothing.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "board/dma_model.h"
#include "board/rcc_model.h"
#include "board/register_model.h"
#include "board/virtual_clock.h"

namespace sim {

class AdcModel : public RegisterModel {
 public:
  static constexpr double kReferenceVolts = 3.3;
  static constexpr int kDmaChannel = 1;

  AdcModel(VirtualClock& clock, RccModel& rcc, DmaModel& dma);

  void set_input(int channel, double volts) { inputs_.at(channel) = volts; }
  double input(int channel) const { return inputs_.at(channel); }
  // The 12-bit result for an input voltage.
  static uint16_t code_for(double volts);

  // What the firmware has set up.
  std::vector<int> sequence() const;
  double sample_time_cycles(int channel) const;  // ADC clock cycles
  uint64_t conversion_cycles(int channel) const;  // board cycles
  bool converting() const { return running_; }
  uint64_t conversions_done() const { return conversions_done_; }
  // A calibration has run to its end (seen by the software polling its bit clear).
  bool calibrated() const { return calibrated_; }

 private:
  size_t sequence_length() const;
  int channel_at(size_t rank) const;
  uint64_t adc_cycles(double cycles) const;
  // A conversion's length with what it was worked out from (cycles 0: none yet).
  struct ConversionTime {
    uint32_t sample_times = 0, clock_configuration = 0;
    ClockSource clock_source = ClockSource::hsi;
    uint64_t cycles = 0;
    bool same_inputs(const ConversionTime& o) const {
      return sample_times == o.sample_times && clock_configuration == o.clock_configuration &&
             clock_source == o.clock_source;
    }
  };
  // By channel: the sequence alternates between its inputs.
  mutable std::array<ConversionTime, 18> conversion_times_{};
  void write_control2(uint32_t before, uint32_t written);
  uint32_t read_control2(uint32_t stored);
  void start_sequence();
  void schedule_conversion(uint64_t at);
  void convert();

  VirtualClock& clock_;
  RccModel& rcc_;
  DmaModel& dma_;
  std::array<double, 18> inputs_{};
  bool running_ = false;
  uint64_t generation_ = 0;  // a stop or a restart makes scheduled conversions stale
  size_t position_ = 0;
  uint64_t reset_calibration_done_at_ = UINT64_MAX;
  uint64_t calibration_done_at_ = UINT64_MAX;
  uint64_t conversions_done_ = 0;
  bool calibrated_ = false;
};

}  // namespace sim
