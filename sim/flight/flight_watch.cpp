/*
 * Turns the polled state of a board and its firmware into events and figures in the shared
 * FlightRecord. check() compares each reading with what it saw last and records the differences;
 * its call count is the clock for the LED checks, so it has to run once per millisecond. finish()
 * appends the bridge violations and belongs at the end, once, since a second call would append
 * them again. Times from the board get t0_ added to become flight times.
 */
#include "flight/flight_watch.h"

#include <algorithm>
#include <cstdio>

namespace sim {

namespace {
// The LED pattern is judged every 50 ms and reported once it has held for 150 ms.
constexpr uint64_t kLedCheckEvery = 50;
constexpr int kLedSteadyChecks = 3;
constexpr int kRecordWords = 10;
}  // namespace

FlightWatch::FlightWatch(Board& board, FirmwareView& firmware, FlightRecord& record, double t0)
    : board_(board), firmware_(firmware), record_(record), t0_(t0) {}

void FlightWatch::add(TimelineEvent event) { record_.events.push_back(event); }

void FlightWatch::check(double t) {
  ++ticks_;
  float looptime = firmware_.get<float>("looptime");
  if (looptime > 0) {
    // The first positive loop time only marks the main loop as reached; the period figures start
    // with the next check.
    if (!loop_running_) {
      loop_running_ = true;
      record_.main_loop_reached = true;
      add({t, EventKind::main_loop_running});
    } else {
      double us = looptime * 1e6;
      LoopPeriods& loop = record_.loop;
      // The first sample sets both bounds, as a minimum starting at 0 would never rise.
      loop.min_us = loop.samples == 0 ? us : std::min(loop.min_us, us);
      loop.max_us = loop.samples == 0 ? us : std::max(loop.max_us, us);
      loop_sum_us_ += us;
      ++loop.samples;
      loop.mean_us = loop_sum_us_ / static_cast<double>(loop.samples);
    }
  }
  int armed = firmware_.get<int>("throttlesafe_3d");
  if (armed && !armed_) add({t, EventKind::armed});
  armed_ = armed;

  // Only the first blink code is kept, dated by when the board saw it rather than by `t`.
  if (record_.blink_code == 0 && board_.leds.blink_code() != 0) {
    record_.blink_code = board_.leds.blink_code();
    record_.blink_code_at_s = t0_ + to_seconds(board_.leds.blink_code_seen_at());
    record_.blink_stop_began_s = t0_ + to_seconds(board_.leds.blink_stop_began_at());
    add({record_.blink_code_at_s, EventKind::blink_code, record_.blink_code});
  }
  check_calibration(t);
  if (ticks_ % kLedCheckEvery == 0) check_leds(t);
}

void FlightWatch::check_calibration(double t) {
  // The words of a record may already be in by the time the erase shows:
  // count from the words seen at the check before.
  int erases = board_.fmc.erases_done();
  int words_before = words_seen_;
  words_seen_ = board_.fmc.words_programmed();
  if (erases != erases_seen_) {
    erases_seen_ = erases;
    // With 20 words at the last check and 23 now that the erase shows, counting starts from 20 and
    // the record is complete at 30.
    words_at_erase_ = words_before;
    record_pending_ = true;
    ++record_.calibration_saves;
    add({t, EventKind::calibration_erased});
  }
  const auto& stray = board_.fmc.stray_writes();
  // The index persists between checks, so each store is reported once.
  for (; stray_stores_seen_ < stray.size(); ++stray_stores_seen_) {
    const FlashController::StrayWrite& w = stray[stray_stores_seen_];
    char what[128];
    std::snprintf(what, sizeof what, "a plain %u-byte store of 0x%X to 0x%08X at %.3f s", w.size, w.value,
                  FlashController::kPageAddress + w.offset, t);
    record_.stray_flash_stores.emplace_back(what);
  }
  if (record_pending_ && board_.fmc.words_programmed() - words_at_erase_ >= kRecordWords) {
    record_pending_ = false;
    add({t, EventKind::calibration_written, static_cast<int>(firmware_.get<uint32_t>("writecount"))});
  }
}

void FlightWatch::check_leds(double t) {
  LedPattern now = board_.leds.pattern();
  if (candidate_checks_ > 0 && now.same_as(candidate_)) {
    ++candidate_checks_;
  } else {
    candidate_ = now;
    candidate_checks_ = 1;
  }
  // A pattern counts once it has held for two of its own cycles (at least 150 ms).
  double held_s = static_cast<double>(candidate_checks_ - 1) * kLedCheckEvery * 1e-3;
  // A pattern with a period of 0.5 s must hold for 1 s, which takes 21 checks, as the first one
  // starts the count at no time held.
  bool steady = candidate_checks_ >= kLedSteadyChecks && held_s >= 2 * candidate_.period_s;
  if (steady && (!pattern_reported_ || !candidate_.same_as(shown_))) {
    shown_ = candidate_;
    pattern_reported_ = true;
    add({t, EventKind::led_pattern, shown_});
  }
}

void FlightWatch::finish(double) {
  for (const HBridgeViolation& v : board_.h_bridges.violations()) {
    char at[32];
    std::snprintf(at, sizeof at, "%.4f s: ", t0_ + to_seconds(v.at));
    record_.bridge_violations.push_back(at + v.describe());
  }
}

}  // namespace sim
