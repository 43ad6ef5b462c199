// The target description the server gives GDB (qXfer:features:read): the
// M-profile core registers r0-r12, sp, lr, pc and xpsr, and the system
// registers msp, psp, primask, basepri, faultmask and control, with the
// numbers the `g`, `p` and `P` packets use.
#pragma once

#include <string>
#include <vector>

namespace sim::gdb {

struct TargetRegister {
  const char* name;
  int unicorn_id;  // the core's register
};

// In the packets' order: register n of `p`/`P` is element n.
const std::vector<TargetRegister>& target_registers();

// The XML document `target.xml`.
const std::string& target_description_xml();

}  // namespace sim::gdb
