#include "engines/emulated/elf_firmware_view.h"

#include <cstring>
#include <stdexcept>

namespace sim {

bool ElfFirmwareView::read(const char* symbol, size_t offset, void* out, size_t size) {
  std::optional<ElfSymbol> s = image_.symbol(symbol);
  if (!s || s->is_function || offset + size > s->size) return false;
  try {
    std::vector<uint8_t> bytes = read_memory_(static_cast<uint32_t>(s->address + offset), static_cast<uint32_t>(size));
    std::memcpy(out, bytes.data(), size);
  } catch (const std::out_of_range&) {
    return false;
  }
  return true;
}

}  // namespace sim
