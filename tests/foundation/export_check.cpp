// vek_export_check <library> <symbol>...
// Compares the symbols a shared library defines in its dynamic symbol table
// with the expected list; prints every difference and fails on any.
#include <elf.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// Reads the whole file in binary mode. If it cannot be opened, the result is false and bytes is
// unchanged.
bool ReadFile(const char* path, std::vector<char>* bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  bytes->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return true;
}

// The offset is compared with the size first, so the subtraction cannot wrap around. With 10
// bytes, a 4-byte value at offset 8 is refused because 2 are left. Copying avoids reading through
// a misaligned pointer.
template <typename T>
bool ReadAt(const std::vector<char>& bytes, size_t offset, T* value) {
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
  std::memcpy(value, bytes.data() + offset, sizeof(T));
  return true;
}

// Defined, globally visible symbols of the .dynsym section.
bool DefinedDynamicSymbols(const std::vector<char>& bytes, std::set<std::string>* symbols) {
  Elf64_Ehdr header;
  if (!ReadAt(bytes, 0, &header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64) {
    return false;
  }
  // Stops at the first dynamic symbol section and reports its symbols; a file without one gives
  // false.
  for (size_t index = 0; index < header.e_shnum; ++index) {
    Elf64_Shdr section;
    if (!ReadAt(bytes, header.e_shoff + index * header.e_shentsize, &section)) return false;
    if (section.sh_type != SHT_DYNSYM) continue;
    // For a symbol table, sh_link is the index of the section that holds its names.
    Elf64_Shdr strings;
    if (!ReadAt(bytes, header.e_shoff + section.sh_link * header.e_shentsize, &strings)) {
      return false;
    }
    for (size_t offset = 0; offset + sizeof(Elf64_Sym) <= section.sh_size;
         offset += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol;
      if (!ReadAt(bytes, section.sh_offset + offset, &symbol)) return false;
      const unsigned binding = ELF64_ST_BIND(symbol.st_info);
      // Undefined symbols are imports and local ones are not visible outside, so neither counts as
      // an export. Weak and unique symbols do.
      if (symbol.st_shndx == SHN_UNDEF || symbol.st_name == 0 ||
          (binding != STB_GLOBAL && binding != STB_WEAK && binding != STB_GNU_UNIQUE)) {
        continue;
      }
      const size_t nameOffset = strings.sh_offset + symbol.st_name;
      if (nameOffset >= bytes.size()) return false;
      // The length is limited to the bytes left in the file, so a name without a terminator cannot
      // be read past the end.
      symbols->insert(std::string(bytes.data() + nameOffset,
                                  strnlen(bytes.data() + nameOffset, bytes.size() - nameOffset)));
    }
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // A library with no symbols after it is valid and means that no exports are expected. Wrong
  // usage exits with 2, an unreadable file or a difference with 1.
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <library> <symbol>...\n", argv[0]);
    return 2;
  }
  std::vector<char> bytes;
  std::set<std::string> defined;
  if (!ReadFile(argv[1], &bytes) || !DefinedDynamicSymbols(bytes, &defined)) {
    std::fprintf(stderr, "%s: not a readable 64-bit ELF file with a dynamic symbol table\n",
                 argv[1]);
    return 1;
  }
  // Both lists are sets, so a symbol named twice is compared once, and the two loops find what is
  // absent from either side.
  const std::set<std::string> expected(argv + 2, argv + argc);
  int differences = 0;
  for (const std::string& name : expected) {
    if (defined.count(name) == 0) {
      std::fprintf(stderr, "missing export: %s\n", name.c_str());
      ++differences;
    }
  }
  for (const std::string& name : defined) {
    if (expected.count(name) == 0) {
      std::fprintf(stderr, "extra export: %s\n", name.c_str());
      ++differences;
    }
  }
  std::printf("%s: %zu exports, %d differences\n", argv[1], defined.size(), differences);
  return differences == 0 ? 0 : 1;
}
