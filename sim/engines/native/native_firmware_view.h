// The firmware's variables read directly, when it runs in this process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engines/engine.h"

namespace sim {

FirmwareView& native_firmware_view();

// The firmware's tunable globals (declared under [firmware] in world/scenario_keys.cpp), written in
// this process: whether `symbol` is one of `size` bytes, and the write.
bool native_global_fits(const std::string& symbol, size_t size);
void write_native_global(const std::string& symbol, const std::vector<uint8_t>& bytes);

}  // namespace sim
