#include "benchmark_setup.h"

#include "world/bayang_transmitter.h"

namespace sim {

std::shared_ptr<void> resting_craft_with_transmitter(Board& board) {
  auto transmitter = std::make_shared<BayangTransmitter>(board.clock, board.air);
  transmitter->power_on_at(milliseconds(500));
  return transmitter;
}

}  // namespace sim
