#include "board/gpio_model.h"

#include <bit>

#include "board/register_map.h"

namespace sim {

namespace {
using namespace regs::gpio;
}  // namespace

GpioModel::GpioModel(const char* name, GpioReset reset) : RegisterModel(name) {
  define(kCtlr, "CTLR", reset.ctlr, 0xFFFFFFFF);
  define(kOmode, "OMODE", 0, 0x0000FFFF);
  define(kOspd, "OSPD", 0, 0xFFFFFFFF);
  define(kPud, "PUD", reset.pud, 0xFFFFFFFF);
  define(kDir, "DIR", 0, 0, [this](uint32_t) { return levels_; });
  peek_as(kDir, [this](uint32_t) { return levels_; });
  define(kDor, "DOR", 0, 0x0000FFFF);
  // Set and clear registers store nothing; they act on the output latch.
  define(kBor, "BOR", 0, 0, [](uint32_t) { return 0u; }, [this](uint32_t, uint32_t written) { set_and_clear(written); });
  define(kLockr, "LOCKR", 0, 0x0001FFFF);
  define(kAfr0, "AFR0", 0, 0xFFFFFFFF);
  define(kAfr1, "AFR1", 0, 0xFFFFFFFF);
  define(kBcr, "BCR", 0, 0, [](uint32_t) { return 0u; }, [this](uint32_t, uint32_t written) { clear(written); });
  peek_as(kBor, [](uint32_t) { return 0u; });
  peek_as(kBcr, [](uint32_t) { return 0u; });
  ctlr_ = stored_at(kCtlr);
  omode_ = stored_at(kOmode);
  pud_ = stored_at(kPud);
  dor_ = &reg(kDor);
  GpioModel::update();  // the levels the reset values give
}

void GpioModel::on_change(uint32_t pins, Listener listener) {
  const auto index = static_cast<uint32_t>(listeners_.size());
  listeners_.push_back(PinListener{pins, std::move(listener)});
  for (int pin = 0; pin < 16; ++pin) {
    if (pins & (1u << pin)) listeners_of_pin_[static_cast<size_t>(pin)].push_back(index);
  }
}

// The set/clear register: the low half sets latch bits, the high half clears them.
void GpioModel::set_and_clear(uint32_t written) { *dor_ = (*dor_ | (written & 0xFFFFu)) & ~(written >> 16); }
void GpioModel::clear(uint32_t written) { *dor_ &= ~(written & 0xFFFFu); }

void GpioModel::write_clocked(uint32_t offset, uint32_t value, unsigned size) {
  // As the register map does it: these store nothing, they act on the latch,
  // then the port is brought up to date.
  if (size == 4 && offset == kBor) {
    set_and_clear(value);
    update();
    return;
  }
  if (size == 4 && offset == kBcr) {
    clear(value);
    update();
    return;
  }
  RegisterModel::write_clocked(offset, value, size);
}

PinMode GpioModel::mode(int pin) const { return static_cast<PinMode>((reg(kCtlr) >> (2 * pin)) & 3u); }
bool GpioModel::open_drain(int pin) const { return (reg(kOmode) >> pin) & 1u; }
Pull GpioModel::internal_pull(int pin) const { return static_cast<Pull>((reg(kPud) >> (2 * pin)) & 3u); }
bool GpioModel::output_latch(int pin) const { return (reg(kDor) >> pin) & 1u; }

unsigned GpioModel::alternate_function(int pin) const {
  uint32_t afr = pin < 8 ? reg(kAfr0) : reg(kAfr1);
  return (afr >> (4 * (pin % 8))) & 15u;
}

namespace {
void set_drive(uint32_t& driven, uint32_t& high, int pin, std::optional<bool> level) {
  const uint32_t bit = 1u << pin;
  driven = level.has_value() ? (driven | bit) : (driven & ~bit);
  high = level.value_or(false) ? (high | bit) : (high & ~bit);
}

// One bit per pin from a register with two bits per pin: the pins whose field is `value`.
uint32_t pins_with(uint32_t two_bit_fields, uint32_t value) {
  const uint32_t low = two_bit_fields & 0x55555555u, high = (two_bit_fields >> 1) & 0x55555555u;
  uint32_t x = ((value & 1u) ? low : ~low) & ((value & 2u) ? high : ~high) & 0x55555555u;
  // Every second bit, packed into the low sixteen.
  x = (x | (x >> 1)) & 0x33333333u;
  x = (x | (x >> 2)) & 0x0F0F0F0Fu;
  x = (x | (x >> 4)) & 0x00FF00FFu;
  x = (x | (x >> 8)) & 0x0000FFFFu;
  return x;
}
}  // namespace

void GpioModel::drive_external(int pin, std::optional<bool> level) {
  const uint32_t driven = external_driven_, high = external_high_;
  set_drive(external_driven_, external_high_, pin, level);
  if (driven == external_driven_ && high == external_high_) return;  // already so: nothing to resolve
  update();
}

void GpioModel::set_external_pull(int pin, Pull pull) {
  const uint32_t bit = 1u << pin;
  external_pull_up_ = pull == Pull::up ? (external_pull_up_ | bit) : (external_pull_up_ & ~bit);
  external_pull_down_ = pull == Pull::down ? (external_pull_down_ | bit) : (external_pull_down_ & ~bit);
  update();
}

void GpioModel::drive_alternate(int pin, std::optional<bool> level) {
  set_drive(alternate_driven_, alternate_high_, pin, level);
  update();
}

// All sixteen pins at once, one bit per pin.
void GpioModel::update() {
  const uint32_t ctlr = *ctlr_, open_drain = *omode_ & 0xFFFFu, pud = *pud_, dor = *dor_ & 0xFFFFu;
  if (!configuration_known_ || ctlr != configuration_.ctlr || pud != configuration_.pud) {
    const uint32_t analogs = pins_with(ctlr, static_cast<uint32_t>(PinMode::analog));
    configuration_ = Configuration{ctlr, pud, pins_with(ctlr, static_cast<uint32_t>(PinMode::output)),
                                   pins_with(ctlr, static_cast<uint32_t>(PinMode::alternate)),
                                   pins_with(pud, static_cast<uint32_t>(Pull::up)) & ~analogs};
    configuration_known_ = true;
  }
  const uint32_t outputs = configuration_.outputs, alternates = configuration_.alternates;
  // What the port itself drives: push-pull drives both levels, open-drain only low.
  const uint32_t own_high = (outputs & dor) | (alternates & alternate_high_);
  const uint32_t own_driven = (outputs | (alternates & alternate_driven_)) & (~open_drain | ~own_high);
  const uint32_t both = own_driven & external_driven_;
  if (((own_high ^ external_high_) & both) != 0) contention_seen_ = true;
  // Undriven lines follow a pull: a resistor on the board beats the port's
  // internal one; an analog pin has no internal pull.
  const uint32_t external_pull = external_pull_up_ | external_pull_down_;
  const uint32_t internal_up = configuration_.internal_up;
  const uint32_t pulled_high = external_pull_up_ | (internal_up & ~external_pull);
  uint32_t levels = (both & own_high & external_high_)         // a low driver wins a contention
                    | (own_driven & ~external_driven_ & own_high) | (external_driven_ & ~own_driven & external_high_) |
                    (~own_driven & ~external_driven_ & pulled_high);
  levels &= 0xFFFFu;
  uint32_t changed = levels ^ levels_;
  levels_ = levels;
  while (changed != 0) {  // lowest pin first
    const int pin = std::countr_zero(changed);
    const uint32_t bit = 1u << pin;
    changed &= ~bit;
    for (uint32_t index : listeners_of_pin_[static_cast<size_t>(pin)]) listeners_[index].listener(pin, (levels & bit) != 0);
  }
  for (const auto& observer : observers_) observer();
}

}  // namespace sim
