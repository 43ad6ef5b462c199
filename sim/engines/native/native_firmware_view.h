// The firmware's variables read directly, when it runs in this process.
#pragma once

#include "engines/engine.h"

namespace sim {

FirmwareView& native_firmware_view();

}  // namespace sim
