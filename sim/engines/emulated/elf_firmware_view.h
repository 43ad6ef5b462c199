// The firmware's variables on the emulated chip, found by name in the
// image's symbol table and read from the chip's memory.
#pragma once

#include <functional>
#include <vector>

#include "engines/emulated/elf_image.h"
#include "engines/engine.h"

namespace sim {

class ElfFirmwareView : public FirmwareView {
 public:
  using MemoryReader = std::function<std::vector<uint8_t>(uint32_t address, uint32_t size)>;

  ElfFirmwareView(const ElfImage& image, MemoryReader read_memory) : image_(image), read_memory_(std::move(read_memory)) {}

  bool read(const char* symbol, size_t offset, void* out, size_t size) override;

 private:
  const ElfImage& image_;
  MemoryReader read_memory_;
};

}  // namespace sim
