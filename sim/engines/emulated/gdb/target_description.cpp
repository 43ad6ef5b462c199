/*
 * Holds one register table and builds GDB's XML from it, so the numbers GDB is told match the
 * indices the packet handlers look up. Both are made on the first call and returned by reference
 * afterwards. The XML picks entries by position, so inserting or moving one also means changing
 * the literal indices there.
 */
#include "engines/emulated/gdb/target_description.h"

#include <unicorn/unicorn.h>

namespace sim::gdb {

const std::vector<TargetRegister>& target_registers() {
  // The `g` reply joins the values in this order, eight digits each: pc, element 15, starts at
  // digit 120. write_registers requires at least the first 17, through xpsr.
  static const std::vector<TargetRegister> registers = {
      {"r0", UC_ARM_REG_R0},   {"r1", UC_ARM_REG_R1},   {"r2", UC_ARM_REG_R2},         {"r3", UC_ARM_REG_R3},
      {"r4", UC_ARM_REG_R4},   {"r5", UC_ARM_REG_R5},   {"r6", UC_ARM_REG_R6},         {"r7", UC_ARM_REG_R7},
      {"r8", UC_ARM_REG_R8},   {"r9", UC_ARM_REG_R9},   {"r10", UC_ARM_REG_R10},       {"r11", UC_ARM_REG_R11},
      {"r12", UC_ARM_REG_R12}, {"sp", UC_ARM_REG_SP},   {"lr", UC_ARM_REG_LR},         {"pc", UC_ARM_REG_PC},
      {"xpsr", UC_ARM_REG_XPSR}, {"msp", UC_ARM_REG_MSP}, {"psp", UC_ARM_REG_PSP},     {"primask", UC_ARM_REG_PRIMASK},
      {"basepri", UC_ARM_REG_BASEPRI}, {"faultmask", UC_ARM_REG_FAULTMASK}, {"control", UC_ARM_REG_CONTROL},
  };
  return registers;
}

const std::string& target_description_xml() {
  static const std::string xml = [] {
    const std::vector<TargetRegister>& r = target_registers();
    auto reg = [&](size_t n, const char* type, const char* group) {
      std::string line = std::string("    <reg name=\"") + r[n].name + "\" bitsize=\"32\" regnum=\"" + std::to_string(n) +
                         "\" type=\"" + type + "\"";
      if (group != nullptr) line += std::string(" group=\"") + group + "\"";
      return line + "/>\n";
    };
    std::string x =
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n"
        "<target version=\"1.0\">\n"
        "  <architecture>arm</architecture>\n"
        "  <feature name=\"org.gnu.gdb.arm.m-profile\">\n";
    for (size_t n = 0; n <= 12; ++n) x += reg(n, "int", nullptr);
    // The pointer types make GDB show sp as a data address and pc as a code address.
    x += reg(13, "data_ptr", nullptr);
    x += reg(14, "int", nullptr);
    x += reg(15, "code_ptr", nullptr);
    x += reg(16, "int", nullptr);
    x += "  </feature>\n  <feature name=\"org.gnu.gdb.arm.m-system\">\n";
    x += reg(17, "data_ptr", "system");
    x += reg(18, "data_ptr", "system");
    // Runs to the table's end, so an appended register is described as a system one.
    for (size_t n = 19; n < r.size(); ++n) x += reg(n, "int", "system");
    x += "  </feature>\n</target>\n";
    return x;
  }();
  return xml;
}

}  // namespace sim::gdb
