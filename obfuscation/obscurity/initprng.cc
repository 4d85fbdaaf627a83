/*
 * Wraps OpenSSL's RAND functions. It checks that the generator reports itself seeded, mixes in
 * 1024 bytes from the system generator or a caller's buffer, and draws 1024-byte random blocks.
 * After each seeding, the generator must report itself seeded, or PRNGInitialisation is raised.
 */
#include "obfuscation/obscurity/initprng.h"

#include <openssl/rand.h>

#include "obfuscation/obscurity/membuff.h"
#include "obfuscation/obscurity/security_exception.h"
#include "platform/system_random.h"

namespace Obscurity {
namespace {

constexpr std::uint32_t kSeedSize = 1024;
constexpr std::int32_t kRandomBlockFailed = 37;

void SeedAndCheck(const unsigned char* bytes, std::uint32_t size) {
  RAND_seed(bytes, static_cast<int>(size));
  if (RAND_status() == 0) THROW_SECURITY(PRNGInitialisation);
}

}  // namespace

void EnsurePrngInitialised() {
  if (RAND_status() == 0) THROW_SECURITY(PRNGUninitialised);
}

void SeedPrngFromSystem(int mode) {
  if (mode != 0 && mode != 1) THROW_SECURITY(UnproperInputData);
  // 1024 bytes from the system are mixed in, then wiped once the mix is done.
  MemBuff seed(kSeedSize, 1);
  // The system generator needs no context here, so only the draw itself can fail.
  if (!platform::FillFromSystemRandom(seed.Data(), seed.Size())) THROW_SECURITY(RandomSeedGeneration);
  SeedAndCheck(seed.Data(), seed.Size());
  Wipe(seed);
}

void SeedPrngFromBuffer(const MemBuff& seed) { SeedAndCheck(seed.Data(), seed.Size()); }

std::int32_t MakeRandomBlock(MemBuff& block) {
  block.Allocate(kSeedSize, 1);
  // RAND_bytes returns 1 on success. Any other result becomes kRandomBlockFailed, and the block
  // keeps its 1024 bytes.
  return RAND_bytes(block.Data(), static_cast<int>(block.Size())) == 1 ? 0 : kRandomBlockFailed;
}

}  // namespace Obscurity
