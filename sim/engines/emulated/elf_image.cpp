#include "engines/emulated/elf_image.h"

#include <elf.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "memory_map.h"

namespace sim {

namespace {

std::string hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%08llX", static_cast<unsigned long long>(v));
  return buf;
}

bool inside(uint64_t begin, uint64_t size, uint64_t region, uint64_t region_size) {
  return begin >= region && begin + size <= region + region_size;
}

// A struct of the file at `offset`, or nullptr when the file is too short.
template <class T>
const T* at(const std::vector<uint8_t>& file, uint64_t offset, T& copy) {
  if (offset > file.size() || file.size() - offset < sizeof(T)) return nullptr;
  std::memcpy(&copy, file.data() + offset, sizeof(T));
  return &copy;
}

}  // namespace

ElfImage::ElfImage(const std::string& path) : path_(path), flash_(CALIBRATION_PAGE - FLASH_BASE, 0xFF) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot open the file");
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Elf32_Ehdr header;
  if (at(file, 0, header) == nullptr || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) fail("not an ELF file");
  if (header.e_ident[EI_CLASS] != ELFCLASS32 || header.e_ident[EI_DATA] != ELFDATA2LSB)
    fail("not a 32-bit little-endian ELF file");
  if (header.e_machine != EM_ARM) fail("not an ARM image (ELF machine " + std::to_string(header.e_machine) + ")");
  if (header.e_type != ET_EXEC) fail("not a linked executable");
  read_segments(file);
  read_symbols(file);
}

void ElfImage::fail(const std::string& why) const { throw std::runtime_error(path_ + ": " + why); }

void ElfImage::read_segments(const std::vector<uint8_t>& file) {
  Elf32_Ehdr header;
  at(file, 0, header);
  if (header.e_phnum == 0) fail("no program headers");
  if (header.e_phentsize != sizeof(Elf32_Phdr)) fail("unexpected program header size");
  int loaded = 0;
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    Elf32_Phdr ph;
    if (at(file, uint64_t{header.e_phoff} + uint64_t{i} * sizeof ph, ph) == nullptr) fail("truncated program headers");
    if (ph.p_type != PT_LOAD || ph.p_memsz == 0) continue;
    if (ph.p_filesz > ph.p_memsz) fail("segment " + std::to_string(i) + " has more file bytes than memory bytes");
    // Where the segment runs: flash or RAM.
    if (!inside(ph.p_vaddr, ph.p_memsz, FLASH_BASE, FLASH_SIZE) && !inside(ph.p_vaddr, ph.p_memsz, SRAM_BASE, SRAM_SIZE))
      fail("segment at " + hex(ph.p_vaddr) + " (" + std::to_string(ph.p_memsz) + " bytes) is outside the chip's flash and RAM");
    if (ph.p_filesz == 0) continue;
    // Where its bytes are stored: flash before the calibration page.
    if (!inside(ph.p_paddr, ph.p_filesz, FLASH_BASE, CALIBRATION_PAGE - FLASH_BASE)) {
      if (inside(ph.p_paddr, ph.p_filesz, FLASH_BASE, FLASH_SIZE)) fail("segment at " + hex(ph.p_paddr) + " reaches into the calibration page");
      fail("segment loads " + std::to_string(ph.p_filesz) + " bytes at " + hex(ph.p_paddr) + ", outside flash");
    }
    if (uint64_t{ph.p_offset} + ph.p_filesz > file.size()) fail("segment " + std::to_string(i) + " is truncated");
    std::memcpy(flash_.data() + (ph.p_paddr - FLASH_BASE), file.data() + ph.p_offset, ph.p_filesz);
    if (ph.p_paddr - FLASH_BASE + ph.p_filesz > flash_used_) flash_used_ = ph.p_paddr - FLASH_BASE + ph.p_filesz;
    ++loaded;
  }
  if (loaded == 0) fail("nothing to load into flash");
  if (flash_used_ < 8) fail("no vector table at the start of flash");
}

void ElfImage::read_symbols(const std::vector<uint8_t>& file) {
  Elf32_Ehdr header;
  at(file, 0, header);
  if (header.e_shnum == 0) return;  // stripped: no symbols
  if (header.e_shentsize != sizeof(Elf32_Shdr)) fail("unexpected section header size");
  auto section = [&](unsigned index) {
    Elf32_Shdr sh;
    if (index >= header.e_shnum || at(file, uint64_t{header.e_shoff} + uint64_t{index} * sizeof sh, sh) == nullptr)
      fail("truncated section headers");
    return sh;
  };
  for (unsigned i = 0; i < header.e_shnum; ++i) {
    Elf32_Shdr symtab = section(i);
    if (symtab.sh_type != SHT_SYMTAB) continue;
    Elf32_Shdr strtab = section(symtab.sh_link);
    if (uint64_t{symtab.sh_offset} + symtab.sh_size > file.size() || uint64_t{strtab.sh_offset} + strtab.sh_size > file.size())
      fail("truncated symbol table");
    for (uint64_t off = 0; off + sizeof(Elf32_Sym) <= symtab.sh_size; off += sizeof(Elf32_Sym)) {
      Elf32_Sym s;
      at(file, symtab.sh_offset + off, s);
      if (s.st_name == 0 || s.st_name >= strtab.sh_size) continue;
      const char* name = reinterpret_cast<const char*>(file.data() + strtab.sh_offset + s.st_name);
      size_t length = strnlen(name, strtab.sh_size - s.st_name);
      if (length == 0 || length == strtab.sh_size - s.st_name) continue;
      unsigned type = ELF32_ST_TYPE(s.st_info);
      if (type != STT_FUNC && type != STT_OBJECT && type != STT_NOTYPE) continue;
      bool function = type == STT_FUNC;
      ElfSymbol symbol{function ? (s.st_value & ~1u) : s.st_value, s.st_size, function};
      // A global definition wins over a local one of the same name.
      auto [it, inserted] = symbols_.emplace(std::string(name, length), symbol);
      if (!inserted && ELF32_ST_BIND(s.st_info) == STB_GLOBAL) it->second = symbol;
    }
  }
}

std::optional<ElfSymbol> ElfImage::symbol(const std::string& name) const {
  auto it = symbols_.find(name);
  if (it == symbols_.end()) return std::nullopt;
  return it->second;
}

std::string ElfImage::function_at(uint32_t address) const {
  for (const auto& [name, s] : symbols_) {
    if (s.is_function && address >= s.address && address < s.address + s.size) return name;
  }
  return "";
}

}  // namespace sim
