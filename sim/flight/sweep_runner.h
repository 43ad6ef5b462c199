// Flies a sweep's flights in child processes, `jobs` at a time, and hands
// back each flight's CSV row in flight order, whatever order they finished in.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "flight/sweep.h"

namespace sim {

// `done(count)` is told how many flights have finished, as they finish.
// Throws std::runtime_error when a child cannot be started or dies without
// a row (a flight that cannot be flown is a row with its error).
std::vector<std::string> fly_sweep_rows(const SweepPlan& plan, FlightRange range, unsigned jobs,
                                        const std::function<void(uint64_t)>& done = {});

}  // namespace sim
