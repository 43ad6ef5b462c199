// Runs a piece of work in a child process of its own and hands its result
// back as bytes. The firmware compiled for the host keeps its globals for
// the life of the process, so every power-on of a native run happens in a
// fresh child: the firmware starts from its power-up state each time.
#pragma once

#include <functional>
#include <string>

#include "engines/native/byte_stream.h"

namespace sim {

// Forks, runs `work` in the child and returns what it wrote. A child that
// throws, crashes or exits without finishing makes this throw a
// std::runtime_error with what went wrong.
std::string run_isolated(const std::function<void(ByteWriter&)>& work);

}  // namespace sim
