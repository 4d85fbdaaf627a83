// Checks and seeding of OpenSSL's process-wide random generator, which makes the salts.
#pragma once

#include <cstdint>

namespace Obscurity {

class MemBuff;

// Raises PRNGUninitialised when the generator does not report itself seeded. OpenSSL seeds
// itself from the system when asked, so this is all the programs need.
void EnsurePrngInitialised();
// Seeds from the system's generator; mode must be 0 or 1 (both behave alike).
void SeedPrngFromSystem(int mode);
void SeedPrngFromBuffer(const MemBuff& seed);
// Fills the buffer with 1024 random bytes: 0 on success, 37 when the generator failed.
std::int32_t MakeRandomBlock(MemBuff& block);

}  // namespace Obscurity
