/*
 * Exercises the seeding entry points, the rejection of modes other than 0 and 1, and
 * MakeRandomBlock, which must give two 1024-byte blocks that differ.
 */
#include "obfuscation/obscurity/initprng.h"

#include <gtest/gtest.h>

#include "obfuscation/obscurity/membuff.h"
#include "obfuscation/obscurity/security_exception.h"

namespace Obscurity {
namespace {

TEST(InitPrngTest, SeedingAndRandomBlock) {
  EXPECT_NO_THROW(EnsurePrngInitialised());
  EXPECT_NO_THROW(SeedPrngFromSystem(0));
  EXPECT_NO_THROW(SeedPrngFromSystem(1));
  for (int mode : {-1, 2}) EXPECT_THROW(SeedPrngFromSystem(mode), QuillonSecurity::UnproperInputData) << mode;
  EXPECT_NO_THROW(SeedPrngFromBuffer(MemBuff("some seed bytes")));

  MemBuff first, second;
  ASSERT_EQ(MakeRandomBlock(first), 0);
  ASSERT_EQ(MakeRandomBlock(second), 0);
  ASSERT_EQ(first.Size(), 1024u);
  // Two equal draws would mean the generator repeated its output.
  EXPECT_NE(std::string(reinterpret_cast<char*>(first.Data()), 1024),
            std::string(reinterpret_cast<char*>(second.Data()), 1024));
}

}  // namespace
}  // namespace Obscurity
