// The world the benchmark runs the firmware in, put around a fresh board.
//
// For now a resting craft on the bench with its transmitter bound: the
// transmitter is switched on half a second after power-on, sticks centred
// and throttle down. The default flight scenario takes this place once it
// exists: a setup is any function that puts a world around a board and
// returns what must live as long as the run.
#pragma once

#include <functional>
#include <memory>

#include "pcb/board.h"

namespace sim {

using BenchmarkSetup = std::function<std::shared_ptr<void>(Board& board)>;

std::shared_ptr<void> resting_craft_with_transmitter(Board& board);

}  // namespace sim
