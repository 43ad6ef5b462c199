#include "board/scb_model.h"

namespace sim {

ScbModel::ScbModel() : RegisterModel("SCB") {
  define(0x00, "CPUID", 0x412FC231, 0);  // Cortex-M3 r2p1
  define(0x04, "ICSR", 0, 0xFFFFFFFF);
  define(0x08, "VTOR", 0, 0x3FFFFF80);
  define(0x0C, "AIRCR", 0xFA050000, 0x00000700);
  define(0x10, "SCR", 0, 0x16);
  define(0x14, "CCR", 0x200, 0x31B);
  define(0x18, "SHPR1", 0, 0x00FFFFFF);
  define(0x1C, "SHPR2", 0, 0xFF000000);
  define(0x20, "SHPR3", 0, 0xFFFF0000);
  define(0x24, "SHCSR", 0, 0x00070000);
  define(0x28, "CFSR", 0, 0);
  define(0x2C, "HFSR", 0, 0);
}

}  // namespace sim
