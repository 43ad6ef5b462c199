#include "engines/native/native_engine.h"

#include <stdexcept>

#include "engines/native/native_firmware_view.h"
#include "engines/native/run_until.h"
#include "drv_time.h"
#include "led.h"
#include "system.h"

int firmware_main();

namespace sim {

NativeEngine::NativeEngine(Board& board) : board_(board), port_(board, NativePort::Charging::chip) {}

void NativeEngine::run(uint64_t until) {
  // The firmware's globals are this process's: set before the reset sequence,
  // which clears nothing here (the chip's start-up zeroes them before main).
  if (clock_start_) globalticks = *clock_start_;
  for (const auto& [symbol, bytes] : globals_at_start_) write_native_global(symbol, bytes);
  try {
    run_until(board_, until, [] {
      System_Init();
      firmware_main();
    });
  } catch (const BusError& e) {
    fault_ = e.what();
    run_until(board_, until, [] { HardFault_Handler(); });
  }
}

FirmwareView& NativeEngine::firmware() { return native_firmware_view(); }

void NativeEngine::set_global_at_start(const std::string& symbol, const std::vector<uint8_t>& bytes) {
  if (!native_global_fits(symbol, bytes.size()))
    throw std::runtime_error("the native firmware has no tunable global '" + symbol + "' of " + std::to_string(bytes.size()) + " bytes");
  globals_at_start_.emplace_back(symbol, bytes);
}

}  // namespace sim
