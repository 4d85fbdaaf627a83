/*
 * Checks that the built-in table assembles to the key material from the TREVALIN_KEY_MATERIAL_HEX
 * build setting. It also checks that HideKeyMaterial and AssembleKeyMaterial round-trip all-zero,
 * all-0xFF and the configured material, and that no 12-byte part of the configured material
 * appears as it is in the stored table.
 */
#include "obfuscation/obscurity/key_material.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "obfuscation/obscurity/containers_fixture.h"

namespace Obscurity {
namespace {

std::vector<unsigned char> FromHex(const std::string& hex) {
  std::vector<unsigned char> bytes;
  // Each pair of hex digits becomes one byte. A trailing odd digit is ignored, and std::stoi
  // throws on a non-hex pair.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

bool Contains(const unsigned char* haystack, std::size_t size, const unsigned char* needle, std::size_t length) {
  // std::search returns the end pointer when the needle is absent.
  return std::search(haystack, haystack + size, needle, needle + length) != haystack + size;
}

TEST(KeyMaterialTest, StoredTableGivesBackTheConfiguredKeyMaterial) {
  EXPECT_EQ(BuiltInKeyMaterial(), FromHex(TREVALIN_KEY_MATERIAL_HEX));
}

TEST(KeyMaterialTest, HiddenTableRoundTripsAndHidesEveryPart) {
  const std::vector<std::vector<unsigned char>> materials = {
      std::vector<unsigned char>(kKeyMaterialSize, 0),
      std::vector<unsigned char>(kKeyMaterialSize, 0xFF),
      FromHex(TREVALIN_KEY_MATERIAL_HEX),
  };
  for (const auto& material : materials) {
    const MemBuff table = HideKeyMaterial(MemBuff(material.data(), kKeyMaterialSize));
    ASSERT_EQ(table.Size(), kStoredKeyTableSize);
    const MemBuff back = AssembleKeyMaterial(table.Data());
    EXPECT_EQ(std::vector<unsigned char>(back.Data(), back.Data() + back.Size()), material);
  }
  // No 12-byte part of the real key material stands in the table as it is.
  const auto material = FromHex(TREVALIN_KEY_MATERIAL_HEX);
  // Offsets 0, 12, 24 and 36 are the four assembled parts.
  for (std::size_t part = 0; part < kKeyMaterialSize; part += 12) {
    EXPECT_FALSE(Contains(kStoredKeyTable, kStoredKeyTableSize, material.data() + part, 12)) << part;
  }
}

}  // namespace
}  // namespace Obscurity
