// Build step: turns the key material setting (96 hex digits) into the C++ source of the stored
// 72-byte table, so that the 48 bytes never stand whole in a program.
#include <cstdio>
#include <cstring>
#include <string>

#include "obfuscation/obscurity/key_material.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The generator links only the transforms, not a table of its own.
const unsigned char Obscurity::kStoredKeyTable[Obscurity::kStoredKeyTableSize] = {};

int main(int argc, char** argv) {
  using namespace Obscurity;
  if (argc != 3 || std::strlen(argv[1]) != 2 * kKeyMaterialSize) {
    std::fprintf(stderr, "usage: make_key_table <%u hex digits> <output file>\n", 2 * kKeyMaterialSize);
    return 2;
  }
  unsigned char material[kKeyMaterialSize];
  for (std::uint32_t i = 0; i < kKeyMaterialSize; ++i) {
    const int high = HexValue(argv[1][2 * i]);
    const int low = HexValue(argv[1][2 * i + 1]);
    if (high < 0 || low < 0) {
      std::fprintf(stderr, "make_key_table: the key material must be hex digits only\n");
      return 2;
    }
    material[i] = static_cast<unsigned char>(high * 16 + low);
  }
  const MemBuff table = HideKeyMaterial(MemBuff(material, kKeyMaterialSize));
  const MemBuff check = AssembleKeyMaterial(table.Data());
  if (std::memcmp(check.Data(), material, kKeyMaterialSize) != 0) {
    std::fprintf(stderr, "make_key_table: the table does not give back the key material\n");
    return 1;
  }

  std::string source =
      "// Generated at build time from the key material setting; do not edit.\n"
      "#include \"obfuscation/obscurity/key_material.h\"\n\n"
      "const unsigned char Obscurity::kStoredKeyTable[Obscurity::kStoredKeyTableSize] = {";
  for (std::uint32_t i = 0; i < kStoredKeyTableSize; ++i) {
    char byte[16];
    std::snprintf(byte, sizeof byte, "%s0x%02x", i % 12 == 0 ? "\n    " : " ", table.Data()[i]);
    source += byte;
    if (i + 1 < kStoredKeyTableSize) source += ",";
  }
  source += "\n};\n";

  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr || std::fwrite(source.data(), 1, source.size(), out) != source.size() ||
      std::fclose(out) != 0) {
    std::fprintf(stderr, "make_key_table: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
