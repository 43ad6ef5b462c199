// One GPIO port: mode, output type, pulls, output latch with its set and
// clear registers, alternate-function selection, and the input register that
// reads each pin's resolved level.
//
// A pin's level is resolved from everything connected to it: the port's own
// driver (push-pull or open-drain output, or the peripheral behind an
// alternate function), devices outside the chip that drive the line or
// release it, an external pull resistor, and the port's internal pull. Devices
// listen to level changes to follow what the firmware does with the pins.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "board/register_model.h"

namespace sim {

class GpioModel;

enum class PinMode { input = 0, output = 1, alternate = 2, analog = 3 };
enum class Pull { none = 0, up = 1, down = 2 };

// One pin of one port, as the board wires a device to it.
struct BoardPin {
  GpioModel* port;
  int pin;
};

// The registers of a port that leave reset with other values than zero
// (the debug pins' modes and pulls on port A).
struct GpioReset {
  uint32_t ctlr = 0;
  uint32_t pud = 0;
};

class GpioModel : public RegisterModel {
 public:
  using Listener = std::function<void(int pin, bool level)>;

  explicit GpioModel(const char* name, GpioReset reset = {});

  PinMode mode(int pin) const;
  bool open_drain(int pin) const;
  Pull internal_pull(int pin) const;
  unsigned alternate_function(int pin) const;
  bool output_latch(int pin) const;
  bool level(int pin) const { return (levels_ >> pin) & 1u; }

  // A device outside the chip drives the line (true/false) or releases it (nullopt).
  void drive_external(int pin, std::optional<bool> level);
  // A resistor on the board; it beats the port's weak internal pull.
  void set_external_pull(int pin, Pull pull);
  // The output of the peripheral behind an alternate-function pin.
  void drive_alternate(int pin, std::optional<bool> level);

  // Called with every change of a pin's resolved level: of any pin, or of
  // the pins of `pins` (one bit per pin) only.
  void on_change(Listener listener) { on_change(0xFFFFu, std::move(listener)); }
  void on_change(uint32_t pins, Listener listener);
  // Called after every write to the port and every change outside it, for
  // devices that depend on the pin configuration as well as on the levels.
  void on_update(std::function<void()> observer) { observers_.push_back(std::move(observer)); }

  // Two drivers pushing a line to opposite levels at once.
  bool contention_seen() const { return contention_seen_; }

 private:
  void update() override;
  // The set and clear registers act on the latch at once, without the
  // register map's general way (the bit-banged buses write them at every edge).
  void write_clocked(uint32_t offset, uint32_t value, unsigned size) override;
  // What a write to the set/clear register and to the clear register does to the output latch.
  void set_and_clear(uint32_t written);
  void clear(uint32_t written);

  // What drives each pin from outside the port's own output latch, one bit per pin.
  uint32_t external_driven_ = 0, external_high_ = 0;
  uint32_t alternate_driven_ = 0, alternate_high_ = 0;
  uint32_t external_pull_up_ = 0, external_pull_down_ = 0;
  uint32_t levels_ = 0;
  bool contention_seen_ = false;
  struct PinListener {
    uint32_t pins;
    Listener listener;
  };
  std::vector<PinListener> listeners_;
  // By pin: the indices of the listeners to that pin, in the order they came.
  std::array<std::vector<uint32_t>, 16> listeners_of_pin_;
  // Where the registers update() reads keep their values.
  const uint32_t* ctlr_ = nullptr;
  const uint32_t* omode_ = nullptr;
  const uint32_t* pud_ = nullptr;
  uint32_t* dor_ = nullptr;
  // The pin masks the mode and pull registers give, kept from the last
  // update(): a port is configured at start-up, and written for its levels.
  struct Configuration {
    uint32_t ctlr = 0, pud = 0;
    uint32_t outputs = 0, alternates = 0, internal_up = 0;
  };
  Configuration configuration_;
  bool configuration_known_ = false;
  std::vector<std::function<void()>> observers_;
};

}  // namespace sim
