// Runs firmware code that may never return (the main loop, the blink-code
// stop) until the board's clock reaches a chosen moment. The run is ended by
// unwinding out of the firmware from the clock, which the host build allows.
#pragma once

#include <cstdint>
#include <functional>

#include "pcb/board.h"

namespace sim {

// Thrown from the clock when a run's time is up.
struct RunStopped {};

// Calls `firmware` and returns true when it returned by itself before
// `stop_at`, false when the clock stopped it there.
bool run_until(Board& board, uint64_t stop_at, const std::function<void()>& firmware);

}  // namespace sim
