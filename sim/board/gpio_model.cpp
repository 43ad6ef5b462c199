#include "board/gpio_model.h"

namespace sim {

namespace {
constexpr uint32_t kCtlr = 0x00, kOmode = 0x04, kOspd = 0x08, kPud = 0x0C, kDir = 0x10, kDor = 0x14, kBor = 0x18,
                   kLockr = 0x1C, kAfr0 = 0x20, kAfr1 = 0x24, kBcr = 0x28;
}  // namespace

GpioModel::GpioModel(const char* name) : RegisterModel(name) {
  define(kCtlr, "CTLR", 0, 0xFFFFFFFF);
  define(kOmode, "OMODE", 0, 0x0000FFFF);
  define(kOspd, "OSPD", 0, 0xFFFFFFFF);
  define(kPud, "PUD", 0, 0xFFFFFFFF);
  define(kDir, "DIR", 0, 0, [this](uint32_t) { return levels_; });
  define(kDor, "DOR", 0, 0x0000FFFF);
  // Set and clear registers store nothing; they act on the output latch.
  define(kBor, "BOR", 0, 0, [](uint32_t) { return 0u; }, [this](uint32_t, uint32_t written) {
    uint32_t& dor = reg(kDor);
    dor = (dor | (written & 0xFFFFu)) & ~(written >> 16);
  });
  define(kLockr, "LOCKR", 0, 0x0001FFFF);
  define(kAfr0, "AFR0", 0, 0xFFFFFFFF);
  define(kAfr1, "AFR1", 0, 0xFFFFFFFF);
  define(kBcr, "BCR", 0, 0, [](uint32_t) { return 0u; },
         [this](uint32_t, uint32_t written) { reg(kDor) &= ~(written & 0xFFFFu); });
}

PinMode GpioModel::mode(int pin) const { return static_cast<PinMode>((reg(kCtlr) >> (2 * pin)) & 3u); }
bool GpioModel::open_drain(int pin) const { return (reg(kOmode) >> pin) & 1u; }
Pull GpioModel::internal_pull(int pin) const { return static_cast<Pull>((reg(kPud) >> (2 * pin)) & 3u); }
bool GpioModel::output_latch(int pin) const { return (reg(kDor) >> pin) & 1u; }

unsigned GpioModel::alternate_function(int pin) const {
  uint32_t afr = pin < 8 ? reg(kAfr0) : reg(kAfr1);
  return (afr >> (4 * (pin % 8))) & 15u;
}

void GpioModel::drive_external(int pin, std::optional<bool> level) {
  external_[pin] = level;
  update();
}

void GpioModel::set_external_pull(int pin, Pull pull) {
  external_pull_[pin] = pull;
  update();
}

void GpioModel::drive_alternate(int pin, std::optional<bool> level) {
  alternate_[pin] = level;
  update();
}

void GpioModel::update() {
  // The configuration registers, read once for all sixteen pins.
  const uint32_t ctlr = reg(kCtlr), omode = reg(kOmode), pud = reg(kPud), dor = reg(kDor);
  uint32_t levels = 0;
  for (int pin = 0; pin < 16; ++pin) {
    // What the port itself drives: push-pull drives both levels, open-drain only low.
    std::optional<bool> own;
    auto m = static_cast<PinMode>((ctlr >> (2 * pin)) & 3u);
    bool od = (omode >> pin) & 1u;
    if (m == PinMode::output || m == PinMode::alternate) {
      std::optional<bool> out = m == PinMode::output ? std::optional<bool>((dor >> pin) & 1u) : alternate_[pin];
      if (out.has_value() && (!od || !*out)) own = out;
    }
    std::optional<bool> ext = external_[pin];
    bool level;
    if (own.has_value() && ext.has_value()) {
      if (*own != *ext) contention_seen_ = true;
      level = *own && *ext;  // a low driver wins a contention, as on a wired line
    } else if (own.has_value()) {
      level = *own;
    } else if (ext.has_value()) {
      level = *ext;
    } else {
      auto internal = static_cast<Pull>((pud >> (2 * pin)) & 3u);
      Pull pull = external_pull_[pin] != Pull::none ? external_pull_[pin]
                  : (m == PinMode::analog ? Pull::none : internal);
      level = pull == Pull::up;
    }
    if (level) levels |= 1u << pin;
  }
  uint32_t changed = levels ^ levels_;
  levels_ = levels;
  for (int pin = 0; pin < 16 && changed != 0; ++pin) {
    if ((changed >> pin) & 1u) {
      for (const auto& listener : listeners_) listener(pin, (levels >> pin) & 1u);
    }
  }
  for (const auto& observer : observers_) observer();
}

}  // namespace sim
