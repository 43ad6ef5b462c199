#include "engines/native/run_until.h"

#include <memory>

namespace sim {

bool run_until(Board& board, uint64_t stop_at, const std::function<void()>& firmware) {
  auto armed = std::make_shared<bool>(true);
  board.clock.schedule(stop_at, [armed] {
    if (*armed) throw RunStopped{};
  });
  try {
    firmware();
  } catch (const RunStopped&) {
    *armed = false;
    return false;
  }
  *armed = false;
  return true;
}

}  // namespace sim
