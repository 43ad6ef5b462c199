// What both engines offer: run the firmware from reset against a Board until
// a moment of board time, and let an observer read the firmware's variables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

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
};

}  // namespace sim
