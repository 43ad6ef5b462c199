#include "board/dma_model.h"

#include "board/register_map.h"
#include "memory_map.h"

namespace sim {

namespace {
using namespace regs::dma;

unsigned size_bytes(uint32_t field) { return field == 0 ? 1u : field == 1 ? 2u : 4u; }
}  // namespace

DmaModel::DmaModel(Bus& bus) : RegisterModel("DMA1"), bus_(bus) {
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
    define(count(ch), "RCNT", 0, 0xFFFF, [this, ch](uint32_t stored) {
      return (reg(control(ch)) & kEnable) ? state_[ch - 1].count : stored;
    }, guarded(count(ch)));
    peek_as(count(ch), [this, ch](uint32_t stored) {
      return (reg(control(ch)) & kEnable) ? state_[ch - 1].count : stored;
    });
    define(peripheral_address(ch), "PBAR", 0, 0xFFFFFFFF, {}, guarded(peripheral_address(ch)));
    define(memory_address(ch), "MBAR", 0, 0xFFFFFFFF, {}, guarded(memory_address(ch)));
  }
}

void DmaModel::on_control_written(int ch, uint32_t before) {
  uint32_t base = control(ch);
  uint32_t now = reg(base);
  if (!(before & kEnable) && (now & kEnable)) {
    if (now & kMemToMem) throw BusError(DMA1_BASE + base, true, "memory-to-memory transfers are not modelled");
    state_[ch - 1] = Channel{reg(count(ch)), reg(peripheral_address(ch)), reg(memory_address(ch))};
  }
}

void DmaModel::set_flags(int ch, uint32_t flags) { flags_ |= (flags | kGlobal) << (4 * (ch - 1)); }

void DmaModel::request(int ch) {
  if (!clocked()) return;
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
  uint32_t total = reg(count(ch));
  if (c.count == total / 2) set_flags(ch, kHalf);
  if (c.count == 0) {
    set_flags(ch, kComplete);
    if (ctlr & kCircular) c = Channel{total, reg(peripheral_address(ch)), reg(memory_address(ch))};
  }
}

}  // namespace sim
