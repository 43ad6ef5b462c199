#include "board/scb_model.h"

#include "board/register_map.h"

namespace sim {

ScbModel::ScbModel() : RegisterModel("SCB") {
  using namespace regs::scb;
  define(kCpuid, "CPUID", 0x412FC231, 0);  // Cortex-M3 r2p1
  define(kIcsr, "ICSR", 0, 0xFFFFFFFF);
  define(kVtor, "VTOR", 0, 0x3FFFFF80);
  define(kAircr, "AIRCR", 0xFA050000, 0x00000700);
  define(kScr, "SCR", 0, 0x16);
  define(kCcr, "CCR", 0x200, 0x31B);
  define(kShpr1, "SHPR1", 0, 0x00FFFFFF);
  define(kShpr2, "SHPR2", 0, 0xFF000000);
  define(kShpr3, "SHPR3", 0, 0xFFFF0000);
  define(kShcsr, "SHCSR", 0, 0x00070000);
  define(kCfsr, "CFSR", 0, 0);
  define(kHfsr, "HFSR", 0, 0);
}

}  // namespace sim
