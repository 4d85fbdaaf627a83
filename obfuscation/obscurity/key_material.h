// The library's built-in key material: 48 bytes kept only as a scrambled 72-byte table and
// assembled for the length of one call. The table is made at build time from a build setting.
#pragma once

#include <cstdint>

#include "obfuscation/obscurity/membuff.h"

namespace Obscurity {

constexpr std::uint32_t kKeyMaterialSize = 48;
constexpr std::uint32_t kStoredKeyTableSize = 72;

// Generated at build time from the key material setting.
extern const unsigned char kStoredKeyTable[kStoredKeyTableSize];

// The 48 bytes of key material that a stored table holds.
MemBuff AssembleKeyMaterial(const unsigned char* table);
// The 72-byte table from which AssembleKeyMaterial gives back the 48-byte key material.
MemBuff HideKeyMaterial(const MemBuff& keyMaterial);

}  // namespace Obscurity
