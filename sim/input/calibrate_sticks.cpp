#include "input/calibrate_sticks.h"

#include <chrono>
#include <thread>

#include "app/tool_options.h"
#include "input/gamepad.h"
#include "input/stick_calibration.h"
#include "report/output_file.h"

namespace sim {

void calibrate_sticks(const std::string& path, std::FILE* prompts) {
  check_output_path(path, "--calibrate-sticks");
  Gamepad gamepad(default_stick_mapping());
  if (!gamepad.attached()) throw BadInput("--calibrate-sticks: no gamepad attached");
  std::fprintf(prompts, "calibrating %s\n", gamepad.name().c_str());
  StickCalibration calibration;
  std::fprintf(prompts, "%s\n", calibration.prompt().c_str());
  while (!calibration.done()) {
    // The pilot's hands, read 100 times a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    gamepad.poll();
    if (!gamepad.attached()) throw BadInput("--calibrate-sticks: the gamepad was unplugged");
    if (calibration.take(gamepad.axes(), gamepad.buttons()) && !calibration.done())
      std::fprintf(prompts, "%s\n", calibration.prompt().c_str());
  }
  write_output_file(path, stick_mapping_text(calibration.mapping()));
  std::fprintf(prompts, "wrote %s\n", path.c_str());
}

}  // namespace sim
