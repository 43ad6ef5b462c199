// Runs a piece of work in a child process of its own and hands its result
// back as bytes. The firmware compiled for the host keeps its globals for
// the life of the process, so every power-on of a native run happens in a
// fresh child: the firmware starts from its power-up state each time.
#pragma once

#include <functional>
#include <string>

#include "engines/native/byte_stream.h"
#include "engines/native/message_channel.h"

namespace sim {

// Forks, runs `work` in the child and returns what it wrote. A child that
// throws, crashes or exits without finishing makes this throw a
// std::runtime_error with what went wrong.
std::string run_isolated(const std::function<void(ByteWriter&)>& work);

// The same with a channel of messages between the two processes: `work`
// gets the child's end; `serve` is called in this process with its end while
// the child runs (whenever a message arrives, and at least every 2 ms), and
// once more after the child has finished.
std::string run_isolated_serving(const std::function<void(ByteWriter&, const MessageChannel&)>& work,
                                 const std::function<void(const MessageChannel&)>& serve);

}  // namespace sim
