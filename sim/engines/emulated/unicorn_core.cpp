#include "engines/emulated/unicorn_core.h"

#include <stdexcept>
#include <string>

namespace sim {

void check_unicorn(uc_err err, const char* what) {
  if (err != UC_ERR_OK) throw std::runtime_error(std::string("emulated chip: ") + what + ": " + uc_strerror(err));
}

UnicornCore::UnicornCore() {
  check_unicorn(uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &uc_), "opening Unicorn");
  uc_err err = uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M3);
  if (err != UC_ERR_OK) {
    uc_close(uc_);
    check_unicorn(err, "selecting the Cortex-M3");
  }
}

UnicornCore::~UnicornCore() { uc_close(uc_); }

uint32_t UnicornCore::reg(int id) const {
  uint32_t value = 0;
  uc_reg_read(uc_, id, &value);
  return value;
}

void UnicornCore::set_reg(int id, uint32_t value) { uc_reg_write(uc_, id, &value); }

bool UnicornCore::read(uint32_t address, void* out, size_t size) const {
  return uc_mem_read(uc_, address, out, size) == UC_ERR_OK;
}

bool UnicornCore::write(uint32_t address, const void* data, size_t size) {
  return uc_mem_write(uc_, address, data, size) == UC_ERR_OK;
}

void UnicornCore::map_memory(uint32_t base, uint32_t size, uint32_t permissions, const char* what) {
  check_unicorn(uc_mem_map(uc_, base, size, permissions), what);
}

void UnicornCore::map_host_memory(uint32_t base, uint32_t size, uint32_t permissions, void* host, const char* what) {
  check_unicorn(uc_mem_map_ptr(uc_, base, size, permissions, host), what);
}

void UnicornCore::map_io(uint32_t base, uint32_t size, uc_cb_mmio_read_t on_read, uc_cb_mmio_write_t on_write,
                         void* user, const char* what) {
  check_unicorn(uc_mmio_map(uc_, base, size, on_read, user, on_write, user), what);
}

}  // namespace sim
