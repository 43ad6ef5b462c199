// The firmware's variables as a flight's log and watch read them. An image
// that is not this firmware has none of them: its log shows zeros and the
// flight's checks tell that it never reached its main loop. An image with
// some of them and not others means a name misspelt here or a variable
// renamed in the firmware: that is an error, not a zero.
#pragma once

#include <stdexcept>
#include <string>

#include "engines/engine.h"

namespace sim {

class LoggedFirmware {
 public:
  explicit LoggedFirmware(FirmwareView& firmware) : firmware_(firmware) {
    int found = 0, asked = 0;
    std::string missing;
    for (const char* name : kNames) {
      ++asked;
      char byte;
      if (firmware_.read(name, 0, &byte, 1)) {
        ++found;
      } else {
        missing += (missing.empty() ? "" : ", ") + std::string(name);
      }
    }
    if (found > 0 && found < asked) throw std::runtime_error("the firmware has no variable " + missing);
    ours_ = found == asked;
  }

  // Element `index` of the variable, or T{} from an image that is not this firmware.
  template <class T>
  T get(const char* symbol, size_t index = 0) {
    return ours_ ? firmware_.get<T>(symbol, index) : T{};
  }

 private:
  static constexpr const char* kNames[] = {"attitude", "gyro",     "pidoutput", "error",     "angleerror",
                                           "rxmode",   "failsafe", "gyrocal",   "accelcal",  "writecount",
                                           "liberror", "looptime", "throttlesafe_3d"};
  FirmwareView& firmware_;
  bool ours_ = false;
};

}  // namespace sim
