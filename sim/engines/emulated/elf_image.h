// A firmware image for the GD32F130 read from its ELF file: the bytes the
// programmer writes into flash, and the symbol table for finding the
// firmware's functions and variables by name.
//
// Only what a flash programmer uses is taken: the loadable segments, placed
// at their load (physical) addresses. Initialised RAM is not loaded; the
// image's own start-up code copies it from flash, as on the chip.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace sim {

struct ElfSymbol {
  uint32_t address;
  uint32_t size;
  bool is_function;
};

class ElfImage {
 public:
  // Reads and checks the file; throws std::runtime_error with a one-line
  // message naming the file and what is wrong with it.
  explicit ElfImage(const std::string& path);

  const std::string& path() const { return path_; }
  // The flash contents from FLASH_BASE up to the calibration page, erased
  // (0xFF) where the image puts nothing.
  const std::vector<uint8_t>& flash() const { return flash_; }
  // Bytes of flash the image occupies (end of its last loaded byte).
  uint32_t flash_used() const { return flash_used_; }

  std::optional<ElfSymbol> symbol(const std::string& name) const;
  // The function containing `address`, for reports ("" when none).
  std::string function_at(uint32_t address) const;

 private:
  void read_segments(const std::vector<uint8_t>& file);
  void read_symbols(const std::vector<uint8_t>& file);
  [[noreturn]] void fail(const std::string& why) const;

  std::string path_;
  std::vector<uint8_t> flash_;
  uint32_t flash_used_ = 0;
  std::unordered_map<std::string, ElfSymbol> symbols_;
};

}  // namespace sim
