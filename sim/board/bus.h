// The board's address decoder: every access of the firmware to a peripheral,
// to the core's system registers or to a memory window goes through here to
// the model mapped at that address.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim {

// Something that answers accesses to a range of addresses. `offset` is from
// the start of the range; `size` is 1, 2 or 4 bytes and the offset is aligned to it.
class BusDevice {
 public:
  virtual ~BusDevice() = default;
  virtual const char* name() const = 0;
  virtual uint32_t read(uint32_t offset, unsigned size) = 0;
  virtual void write(uint32_t offset, uint32_t value, unsigned size) = 0;
};

// An access that nothing on the board answers, or that a model refuses.
class BusError : public std::runtime_error {
 public:
  BusError(uint32_t address, bool is_write, const std::string& why);
  uint32_t address() const { return address_; }
  bool is_write() const { return is_write_; }

 private:
  uint32_t address_;
  bool is_write_;
};

// One access as the bus saw it, for tests and traces.
struct BusAccess {
  uint32_t address;
  uint32_t value;  // written, or read back
  unsigned size;
  bool is_write;
};

class Bus {
 public:
  using Observer = std::function<void(const BusAccess&)>;

  void map(uint32_t base, uint32_t size, BusDevice& device);
  // Sees every access that a device answered (one observer; nullptr removes it).
  void observe(Observer observer) { observer_ = std::move(observer); }

  uint32_t read(uint32_t address, unsigned size = 4);
  void write(uint32_t address, uint32_t value, unsigned size = 4);

  // The device mapped at `address`, or nullptr.
  BusDevice* device_at(uint32_t address);

  // Fault: from now on every access to the word at `address` is answered
  // with a bus error, as by a peripheral that has stopped responding; `why`
  // goes into the error's message.
  void refuse(uint32_t address, std::string why);

 private:
  struct Mapping {
    uint32_t base;
    uint32_t size;
    BusDevice* device;
  };
  const Mapping* find(uint32_t address);
  void check_refused(uint32_t address, bool is_write) const;

  std::vector<Mapping> mappings_;
  const Mapping* last_ = nullptr;
  Observer observer_;
  struct Refusal {
    uint32_t word;
    std::string why;
  };
  std::vector<Refusal> refused_;
};

}  // namespace sim
