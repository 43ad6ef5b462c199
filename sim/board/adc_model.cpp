#include "board/adc_model.h"

#include <algorithm>
#include <cmath>

#include "board/clock_tree.h"
#include "board/register_map.h"

namespace sim {

namespace {
using namespace regs::adc;
constexpr double kSampleTimes[8] = {1.5, 7.5, 13.5, 28.5, 41.5, 55.5, 71.5, 239.5};
constexpr double kConversionCycles = 12.5;
constexpr double kResetCalibrationCycles = 2;
constexpr double kCalibrationCycles = 83;
}  // namespace

AdcModel::AdcModel(VirtualClock& clock, RccModel& rcc, DmaModel& dma)
    : RegisterModel("ADC1"), clock_(clock), rcc_(rcc), dma_(dma) {
  define(kStr, "STR", 0, 0x1F, {}, [this](uint32_t before, uint32_t written) { reg(kStr) = before & written & 0x1Fu; });
  define(kCtlr1, "CTLR1", 0, 0x00C0FFFF);
  define(kCtlr2, "CTLR2", 0, 0x00FEF90F, [this](uint32_t stored) { return read_control2(stored); },
         [this](uint32_t before, uint32_t written) { write_control2(before, written); });
  define(kSpt1, "SPT1", 0, 0x00FFFFFF);
  define(kSpt2, "SPT2", 0, 0x3FFFFFFF);
  for (uint32_t off = kIoff1; off <= kIoff4; off += 4) define(off, "IOFF", 0, 0x0FFF);
  define(kAwht, "AWHT", 0x0FFF, 0x0FFF);
  define(kAwlt, "AWLT", 0, 0x0FFF);
  define(kRsq1, "RSQ1", 0, 0x00FFFFFF);
  define(kRsq2, "RSQ2", 0, 0x3FFFFFFF);
  define(kRsq3, "RSQ3", 0, 0x3FFFFFFF);
  define(kIsq, "ISQ", 0, 0x003FFFFF);
  for (uint32_t off = kIdtr1; off <= kIdtr4; off += 4) define(off, "IDTR", 0, 0);
  define(kRdtr, "RDTR", 0, 0, [this](uint32_t stored) {
    reg(kStr) &= ~kEndOfConversion;
    return stored;
  });
  peek_as(kCtlr2, [this](uint32_t stored) {
    uint64_t now = clock_.now();
    if (now >= reset_calibration_done_at_) stored &= ~kResetCalibration;
    if (now >= calibration_done_at_) stored &= ~kCalibrate;
    return stored;
  });
  peek_as(kRdtr, [](uint32_t stored) { return stored; });
  // What the pins sit at with the motors idle: PA1 and PA4 are outputs held
  // low, PA7 an unused input near ground; the battery device sets PA5.
  inputs_[7] = 0.02;
  inputs_[16] = 1.43;  // temperature sensor at 25 C
  inputs_[17] = 1.20;  // internal reference
}

uint16_t AdcModel::code_for(double volts) {
  double code = std::round(volts / kReferenceVolts * 4095.0);
  return static_cast<uint16_t>(std::clamp(code, 0.0, 4095.0));
}

size_t AdcModel::sequence_length() const {
  if (!(reg(kCtlr1) & kScan)) return 1;
  return ((reg(kRsq1) >> 20) & 15u) + 1u;
}

int AdcModel::channel_at(size_t rank) const {
  uint32_t word = rank < 6 ? reg(kRsq3) : rank < 12 ? reg(kRsq2) : reg(kRsq1);
  return static_cast<int>((word >> (5 * (rank % 6))) & 31u);
}

std::vector<int> AdcModel::sequence() const {
  std::vector<int> channels;
  for (size_t rank = 0; rank < sequence_length(); ++rank) channels.push_back(channel_at(rank));
  return channels;
}

double AdcModel::sample_time_cycles(int channel) const {
  uint32_t word = channel < 10 ? reg(kSpt2) : reg(kSpt1);
  return kSampleTimes[(word >> (3 * (channel % 10))) & 7u];
}

uint64_t AdcModel::adc_cycles(double cycles) const {
  return static_cast<uint64_t>(std::llround(cycles * static_cast<double>(kCoreHz) / clock_frequencies(rcc_).adc_hz));
}

uint64_t AdcModel::conversion_cycles(int channel) const {
  // Kept from the last time for as long as everything it comes from holds:
  // the channel, its sample-time word and the clock tree's configuration.
  const uint32_t sample_times = channel < 10 ? reg(kSpt2) : reg(kSpt1);
  const ConversionTime key{sample_times, rcc_.configuration(), rcc_.system_clock(), 0};
  const auto index = static_cast<size_t>(channel);
  if (index >= conversion_times_.size()) return adc_cycles(sample_time_cycles(channel) + kConversionCycles);
  ConversionTime& kept = conversion_times_[index];
  if (kept.cycles != 0 && kept.same_inputs(key)) return kept.cycles;
  kept = key;
  kept.cycles = adc_cycles(sample_time_cycles(channel) + kConversionCycles);
  return kept.cycles;
}

uint32_t AdcModel::read_control2(uint32_t stored) {
  uint64_t now = clock_.now();
  if ((stored & kResetCalibration) && now >= reset_calibration_done_at_) {
    stored &= ~kResetCalibration;
    reset_calibration_done_at_ = UINT64_MAX;
  }
  if ((stored & kCalibrate) && now >= calibration_done_at_) {
    stored &= ~kCalibrate;
    calibration_done_at_ = UINT64_MAX;
    calibrated_ = true;
  }
  reg(kCtlr2) = stored;
  return stored;
}

void AdcModel::write_control2(uint32_t before, uint32_t written) {
  uint32_t& ctlr2 = reg(kCtlr2);
  // The calibration bits are cleared by the hardware only.
  ctlr2 |= before & (kResetCalibration | kCalibrate);
  if (!(ctlr2 & kOn)) {
    running_ = false;
    ++generation_;
    ctlr2 &= ~kSoftwareStart;
    return;
  }
  if ((ctlr2 & kResetCalibration) && !(before & kResetCalibration)) {
    reset_calibration_done_at_ = clock_.now() + adc_cycles(kResetCalibrationCycles);
  }
  if ((ctlr2 & kCalibrate) && !(before & kCalibrate)) {
    calibration_done_at_ = clock_.now() + adc_cycles(kCalibrationCycles);
  }
  bool software_start = (written & kSoftwareStart) && (ctlr2 & kTriggerEnable) &&
                        (ctlr2 & kTriggerSource) == kTriggerSource;
  bool on_written_again = (before & kOn) && (written & kOn) && ctlr2 == before;
  if ((before & kOn) && (software_start || on_written_again)) start_sequence();
  ctlr2 &= ~kSoftwareStart;  // cleared as the conversion starts
}

void AdcModel::start_sequence() {
  running_ = true;
  ++generation_;
  position_ = 0;
  reg(kStr) |= kRegularStarted;
  schedule_conversion(clock_.now() + conversion_cycles(channel_at(0)));
}

void AdcModel::schedule_conversion(uint64_t at) {
  clock_.schedule(at, [this, generation = generation_] {
    if (generation == generation_) convert();
  });
}

void AdcModel::convert() {
  if (!clocked() || !(reg(kCtlr2) & kOn)) {
    running_ = false;
    return;
  }
  const size_t length = sequence_length();
  if (position_ >= length) position_ = 0;
  uint16_t code = code_for(inputs_[channel_at(position_)]);
  reg(kRdtr) = (reg(kCtlr2) & kLeftAlign) ? static_cast<uint32_t>(code) << 4 : code;
  reg(kStr) |= kEndOfConversion;
  ++conversions_done_;
  if (reg(kCtlr2) & kDma) dma_.request(kDmaChannel);
  ++position_;
  if (position_ == length) {
    if (!(reg(kCtlr2) & kContinuous)) {
      running_ = false;
      return;
    }
    position_ = 0;
  }
  schedule_conversion(clock_.now() + conversion_cycles(channel_at(position_)));
}

}  // namespace sim
