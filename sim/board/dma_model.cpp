#include "board/dma_model.h"

namespace sim {

namespace {
constexpr uint32_t kIfr = 0x00, kIcr = 0x04;
constexpr uint32_t kEnable = 1u << 0, kToPeripheral = 1u << 4, kCircular = 1u << 5, kPeripheralIncrement = 1u << 6,
                   kMemoryIncrement = 1u << 7, kMemToMem = 1u << 14;
// Flags of a channel, four bits from 4 x (channel - 1).
constexpr uint32_t kGlobal = 1u, kComplete = 2u, kHalf = 4u, kError = 8u;
constexpr uint32_t kDmaClockEnable = 1u << 0;  // RCC AHBCCR

unsigned size_bytes(uint32_t field) { return field == 0 ? 1u : field == 1 ? 2u : 4u; }
}  // namespace

DmaModel::DmaModel(RccModel& rcc, Bus& bus) : RegisterModel("DMA1"), rcc_(rcc), bus_(bus) {
  define(kIfr, "IFR", 0, 0, [this](uint32_t) { return flags_; });
  define(kIcr, "ICR", 0, 0, [](uint32_t) { return 0u; }, [this](uint32_t, uint32_t written) { flags_ &= ~written; });
  peek_as(kIfr, [this](uint32_t) { return flags_; });
  peek_as(kIcr, [](uint32_t) { return 0u; });
  for (int ch = 1; ch <= kChannels; ++ch) {
    uint32_t base = control(ch);
    define(base, "CTLR", 0, 0x7FFF, {}, [this, ch](uint32_t before, uint32_t) { on_control_written(ch, before); });
    // Count and addresses keep their value while the channel runs.
    auto guarded = [this, base](uint32_t offset) {
      return [this, base, offset](uint32_t before, uint32_t) {
        if (reg(base) & kEnable) reg(offset) = before;
      };
    };
    define(base + 0x04, "RCNT", 0, 0xFFFF, [this, ch](uint32_t stored) {
      return (reg(control(ch)) & kEnable) ? state_[ch - 1].count : stored;
    }, guarded(base + 0x04));
    peek_as(base + 0x04, [this, ch](uint32_t stored) {
      return (reg(control(ch)) & kEnable) ? state_[ch - 1].count : stored;
    });
    define(base + 0x08, "PBAR", 0, 0xFFFFFFFF, {}, guarded(base + 0x08));
    define(base + 0x0C, "MBAR", 0, 0xFFFFFFFF, {}, guarded(base + 0x0C));
  }
}

std::optional<uint32_t> DmaModel::peek(uint32_t offset, unsigned size) {
  if (!rcc_.clock_enabled_ahb(kDmaClockEnable)) return 0u;
  return RegisterModel::peek(offset, size);
}

uint32_t DmaModel::read(uint32_t offset, unsigned size) {
  if (!rcc_.clock_enabled_ahb(kDmaClockEnable)) return 0;
  return RegisterModel::read(offset, size);
}

void DmaModel::write(uint32_t offset, uint32_t value, unsigned size) {
  if (!rcc_.clock_enabled_ahb(kDmaClockEnable)) return;
  RegisterModel::write(offset, value, size);
}

void DmaModel::on_control_written(int ch, uint32_t before) {
  uint32_t base = control(ch);
  uint32_t now = reg(base);
  if (!(before & kEnable) && (now & kEnable)) {
    if (now & kMemToMem) throw BusError(0x40020000u + base, true, "memory-to-memory transfers are not modelled");
    state_[ch - 1] = Channel{reg(base + 0x04), reg(base + 0x08), reg(base + 0x0C)};
  }
}

void DmaModel::set_flags(int ch, uint32_t flags) { flags_ |= (flags | kGlobal) << (4 * (ch - 1)); }

void DmaModel::request(int ch) {
  if (!rcc_.clock_enabled_ahb(kDmaClockEnable)) return;
  uint32_t base = control(ch);
  uint32_t ctlr = reg(base);
  Channel& c = state_[ch - 1];
  if (!(ctlr & kEnable) || c.count == 0) return;
  unsigned psize = size_bytes((ctlr >> 8) & 3u);
  unsigned msize = size_bytes((ctlr >> 10) & 3u);
  bool to_peripheral = ctlr & kToPeripheral;
  try {
    if (to_peripheral) {
      bus_.write(c.peripheral, bus_.read(c.memory, msize), psize);
    } else {
      bus_.write(c.memory, bus_.read(c.peripheral, psize), msize);
    }
  } catch (const BusError& e) {
    last_error_ = e.what();
    reg(base) &= ~kEnable;
    set_flags(ch, kError);
    return;
  }
  if (ctlr & kPeripheralIncrement) c.peripheral += psize;
  if (ctlr & kMemoryIncrement) c.memory += msize;
  --c.count;
  uint32_t total = reg(base + 0x04);
  if (c.count == total / 2) set_flags(ch, kHalf);
  if (c.count == 0) {
    set_flags(ch, kComplete);
    if (ctlr & kCircular) c = Channel{total, reg(base + 0x08), reg(base + 0x0C)};
  }
}

}  // namespace sim
