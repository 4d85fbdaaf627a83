/*
 * Exercises CObscurity end to end: container sizes and header bytes, fresh salt on each call, and
 * working with the fixture's MakeContainer and OpenContainer. It also checks the exact message or
 * exception type for each malformed input. ObscureBytes and RevealBytes copy results into Bytes
 * and release them through Owned.
 */
#include "obfuscation/obscurity/obscurity.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "obfuscation/obscurity/containers_fixture.h"
#include "obfuscation/obscurity/key_material.h"
#include "obfuscation/obscurity/obscurity_exception.h"
#include "obfuscation/obscurity/security_exception.h"

namespace Obscurity {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// Releases results with free(), as the interface's buffers require.
struct Freed {
  void operator()(unsigned char* p) const { std::free(p); }
};
using Owned = std::unique_ptr<unsigned char, Freed>;

Bytes ObscureBytes(const Bytes& plain) {
  CObscurity obscurity;
  std::int32_t length = -1;
  Owned container(obscurity.Obscure(plain.data(), static_cast<std::uint32_t>(plain.size()), &length));
  return Bytes(container.get(), container.get() + length);
}

Bytes RevealBytes(const Bytes& container) {
  CObscurity obscurity;
  std::int32_t length = -1;
  Owned plain(obscurity.Reveal(container.data(), static_cast<std::uint32_t>(container.size()), &length));
  return Bytes(plain.get(), plain.get() + length);
}

std::string RevealFailure(const Bytes& container) {
  try {
    RevealBytes(container);
  } catch (const ObscurityException& error) {
    return error.what();
  }
  return "no exception";
}

TEST(ObscurityTest, ContainerLengthFollowsPlaintextLength) {
  const struct {
    std::size_t plain;
    std::size_t container;
  } cases[] = {{1, 18}, {7, 18}, {8, 26}, {15, 26}, {16, 34}};
  for (const auto& c : cases) {
    const Bytes container = ObscureBytes(Bytes(c.plain, 'p'));
    EXPECT_EQ(container.size(), c.container) << c.plain << " plaintext bytes";
    EXPECT_EQ(container[0], 7);
    EXPECT_EQ(container[1], 8);
  }
}

TEST(ObscurityTest, ContainerOpensWithStandardDerivationAndFreshSalt) {
  const Bytes plain = ToBytes("correct horse");
  const Bytes first = ObscureBytes(plain);
  const Bytes second = ObscureBytes(plain);
  // Bytes 2 to 9 are the salt and the rest is the ciphertext; both differ between two runs over
  // the same plaintext.
  EXPECT_NE(Bytes(first.begin() + 2, first.begin() + 10), Bytes(second.begin() + 2, second.begin() + 10));
  EXPECT_NE(Bytes(first.begin() + 10, first.end()), Bytes(second.begin() + 10, second.end()));

  Bytes opened;
  // The fixture's OpenContainer opens the result with the built-in key material, so the container
  // does not depend on anything private to Cipher.
  ASSERT_TRUE(OpenContainer(first, BuiltInKeyMaterial(), opened));
  EXPECT_EQ(opened, plain);
  EXPECT_EQ(RevealBytes(first), plain);
  EXPECT_EQ(RevealBytes(second), plain);
}

TEST(ObscurityTest, RevealsContainersMadeElsewhereIncludingEmptyPlaintext) {
  const Bytes salt = {1, 2, 3, 4, 5, 6, 7, 8};
  const Bytes key = BuiltInKeyMaterial();
  EXPECT_EQ(RevealBytes(MakeContainer(ToBytes("abcdefgh"), salt, key)),
            ToBytes("abcdefgh"));
  // Even empty plaintext yields one full padding block, hence 18 bytes.
  const Bytes empty = MakeContainer({}, salt, key);
  ASSERT_EQ(empty.size(), 18u);
  EXPECT_TRUE(RevealBytes(empty).empty());
}

TEST(ObscurityTest, ObscureOfNothingFailsWithStatusThree) {
  CObscurity obscurity;
  std::int32_t length = 0;
  const unsigned char byte = 'a';
  // Obscure checks only outLength, so both null data with a nonzero length and real data with
  // length zero reach the cipher. Both are expected to fail with status 3 and an empty OpenSSL
  // queue.
  for (const unsigned char* data : {static_cast<const unsigned char*>(nullptr), &byte}) {
    const std::uint32_t size = data == nullptr ? 5 : 0;
    try {
      std::free(obscurity.Obscure(data, size, &length));
      ADD_FAILURE() << "no exception";
    } catch (const ObscurityException& error) {
      EXPECT_STREQ(error.what(), "Obscure:Failed to obscure data:sts=3:OpenSSLErr=");
    }
  }
  EXPECT_THROW(obscurity.Obscure(&byte, 1, nullptr), ObscurityException);
}

TEST(ObscurityTest, RevealRejectsMalformedContainers) {
  // A salt-length byte of 4 where 8 is expected gives status 39; a header with a salt but no
  // ciphertext gives status 3.
  const Bytes salt4 = {7, 4, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const Bytes noCipherText = {7, 8, 1, 2, 3, 4, 5, 6, 7, 8};
  Bytes notWholeBlocks = ObscureBytes(ToBytes("password"));
  // Dropping the last byte leaves a partial cipher block. This fails with status 44 and a
  // non-empty queue whose entries follow FormatOpenSslErrors' bracketed format.
  notWholeBlocks.pop_back();
  Bytes wrongIdent = ObscureBytes(ToBytes("x"));
  // A first byte other than 7 is refused before decryption, and the message names that byte.
  wrongIdent[0] = 6;

  EXPECT_EQ(RevealFailure({}), "Obscure:Not enough data to perform decryption");
  EXPECT_EQ(RevealFailure({7}), "Obscure:Not enough data to perform decryption");
  EXPECT_EQ(RevealFailure(wrongIdent), "Obscure:Invalid algorithm ident=6");
  EXPECT_EQ(RevealFailure(salt4), "Obscure:Failed to reveal data:sts=39:OpenSSLErr=");
  EXPECT_EQ(RevealFailure(noCipherText), "Obscure:Failed to reveal data:sts=3:OpenSSLErr=");
  const std::string blockError = RevealFailure(notWholeBlocks);
  EXPECT_THAT(blockError, StartsWith("Obscure:Failed to reveal data:sts=44:OpenSSLErr=["));
  EXPECT_THAT(blockError, MatchesRegex(".*:at=[^:]+:[0-9]+:data=.*:flags=[0-9]+\\]$"));

  CObscurity obscurity;
  std::int32_t length = 0;
  try {
    // A null data pointer with a length of 4 passes the length check and is refused by the null
    // test.
    obscurity.Reveal(nullptr, 4, &length);
    ADD_FAILURE() << "no exception";
  } catch (const ObscurityException& error) {
    EXPECT_STREQ(error.what(), "Obscure:Invalid parameters (null pointer)");
  }
}

TEST(ObscurityTest, SaltLongerThanContainerIsAnInternalInconsistency) {
  // The salt-length byte claims eight salt bytes where only three follow. Cipher reports this as
  // InternalInconsistency, code 524, with its own source file name in the message.
  const Bytes shortContainer = {7, 8, 1, 2, 3};
  try {
    RevealBytes(shortContainer);
    ADD_FAILURE() << "no exception";
  } catch (const QuillonSecurity::InternalInconsistency& error) {
    EXPECT_EQ(error.Code(), 524);
    EXPECT_THAT(error.what(), MatchesRegex("cipher\\.cc:[0-9]+:Internal system inconsistency\\.:524:OpenSSLError="));
  }
  // The security family is not a runtime error: callers that catch only those do not see it.
  EXPECT_THROW(
      {
        try {
          // Catching std::runtime_error does not stop it, since SecurityException derives only
          // from std::exception.
          RevealBytes(shortContainer);
        } catch (const std::runtime_error&) {
        }
      },
      QuillonSecurity::SecurityException);
}

TEST(ObscurityTest, OtherKeyMaterialNeverRevealsThePlaintext) {
  const Bytes plain = ToBytes("a secret of sixteen");
  const Bytes container = ObscureBytes(plain);
  Bytes otherKey = BuiltInKeyMaterial();
  // One bit of the key material is flipped. A wrong key can still yield valid padding by chance,
  // so the test fails only if the original plaintext comes out.
  otherKey[0] ^= 1;
  Bytes opened;
  const bool padded = OpenContainer(container, otherKey, opened);
  EXPECT_FALSE(padded && opened == plain);
}

}  // namespace
}  // namespace Obscurity
