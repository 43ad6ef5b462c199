// What both engines offer: run the firmware from reset against a Board until
// a moment of board time, and let an observer read the firmware's variables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace sim {

// The firmware's variables, read by their symbol names.
class FirmwareView {
 public:
  virtual ~FirmwareView() = default;
  // Copies `size` bytes at `offset` into the variable `symbol`; false when
  // the firmware has no such variable or it is smaller than that.
  virtual bool read(const char* symbol, size_t offset, void* out, size_t size) = 0;

  template <class T>
  T get(const char* symbol, size_t index = 0) {
    T value{};
    if (!read(symbol, index * sizeof(T), &value, sizeof value)) return T{};
    return value;
  }
};

class Engine {
 public:
  virtual ~Engine() = default;
  virtual const char* name() const = 0;
  // Powers the chip on and runs the firmware until the board's clock reaches `until`.
  virtual void run(uint64_t until) = 0;
  virtual FirmwareView& firmware() = 0;
  // The firmware's microsecond clock (its `globalticks`, which the time base
  // counts on from whatever it holds) starts from `us` instead of 0, so that
  // a run can cross the clock's wrap at 2^32 us. Call it before run().
  virtual void start_firmware_clock_at(uint32_t us) = 0;
  // At `main`'s entry the initialised global `symbol` holds `bytes` in place
  // of the image's initial value (a tunable gain). Call it before run();
  // throws std::runtime_error when the firmware has no such global of that size.
  virtual void set_global_at_start(const std::string& symbol, const std::vector<uint8_t>& bytes) = 0;
  // The first processor fault the firmware took (an access the board did
  // not answer, an undefined instruction), in words; empty while none.
  virtual std::string first_fault() const = 0;
};

}  // namespace sim
