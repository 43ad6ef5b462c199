// A Cortex-M3 core in Unicorn: the emulator handle with its register and
// memory access, and errors turned into exceptions with a message.
#pragma once

#include <unicorn/unicorn.h>

#include <cstddef>
#include <cstdint>

namespace sim {

class UnicornCore {
 public:
  UnicornCore();
  ~UnicornCore();
  UnicornCore(const UnicornCore&) = delete;
  UnicornCore& operator=(const UnicornCore&) = delete;

  uc_engine* handle() const { return uc_; }

  uint32_t reg(int id) const;
  // Unicorn takes the Thumb state from bit 0 of a value written to the PC:
  // write the PC with it set.
  void set_reg(int id, uint32_t value);

  // Memory as the core sees it (mapped RAM and flash only); false when unmapped.
  bool read(uint32_t address, void* out, size_t size) const;
  bool write(uint32_t address, const void* data, size_t size);

  void map_memory(uint32_t base, uint32_t size, uint32_t permissions, const char* what);
  // Host memory of `size` bytes at `host` as the core's memory at `base`; it must outlive the core's use of it.
  void map_host_memory(uint32_t base, uint32_t size, uint32_t permissions, void* host, const char* what);
  void map_io(uint32_t base, uint32_t size, uc_cb_mmio_read_t on_read, uc_cb_mmio_write_t on_write, void* user,
              const char* what);

 private:
  uc_engine* uc_ = nullptr;
};

// Throws std::runtime_error("emulated chip: <what>: <Unicorn's message>") unless `err` is UC_ERR_OK.
void check_unicorn(uc_err err, const char* what);

}  // namespace sim
