/*
 * Tests of Cipher: the pass key is taken over and its source cleared, each kind of missing or
 * short pass key is refused with its own exception, and Encrypt, Decrypt and DeriveKeyAndIv return
 * the expected status values, with one encrypt and decrypt round trip.
 */
#include "obfuscation/obscurity/cipher.h"

#include <gtest/gtest.h>

#include <cstring>

#include "obfuscation/obscurity/security_exception.h"

namespace Obscurity {
namespace {

TEST(CipherTest, PassKeyIsTakenOverAndItsSourceCleared) {
  MemBuff source("sixteen byte key");
  Cipher fromBuffer(source, 16);
  EXPECT_EQ(source.Data(), nullptr);
  EXPECT_EQ(source.Size(), 0u);

  char text[] = "pass key text";
  Cipher fromText(text);
  // sizeof text is 14, the 13 characters plus the terminator, and the literal also holds 14 zero
  // bytes, so every byte of the source must have been zeroed.
  EXPECT_EQ(std::memcmp(text, "\0\0\0\0\0\0\0\0\0\0\0\0\0", sizeof text), 0);

  MemBuff unmasked;
  ASSERT_EQ(fromText.UnmaskPassKey(unmasked), kCipherOk);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(unmasked.Data()), unmasked.Size()), "pass key text");
}

TEST(CipherTest, RejectsMissingOrShortPassKeys) {
  MemBuff empty;
  MemBuff shortKey("abc");
  char emptyText[] = "";
  EXPECT_THROW((Cipher{empty, 4}), QuillonSecurity::NoInputData);
  EXPECT_THROW((Cipher{shortKey, 0}), QuillonSecurity::NoInputData);
  // shortKey holds only 3 bytes, so a request for 4 is refused as improper rather than as missing.
  EXPECT_THROW((Cipher{shortKey, 4}), QuillonSecurity::UnproperInputData);
  EXPECT_THROW((Cipher{emptyText}), QuillonSecurity::NoInputData);
  EXPECT_THROW((Cipher{static_cast<char*>(nullptr)}), QuillonSecurity::NoInputData);
}

TEST(CipherTest, StatusValuesOfEncryptAndDecrypt) {
  MemBuff key("key material");
  Cipher cipher(key, 12);
  MemBuff output;
  std::int32_t length = -1;

  EXPECT_EQ(cipher.Encrypt(MemBuff("abc"), 0, output, &length), kCipherNoData);
  // The no-data path also sets the output length to 0 instead of leaving the caller's -1.
  EXPECT_EQ(length, 0);
  // The input holds 3 bytes, so a length of 4 reaches past it.
  EXPECT_THROW(cipher.Encrypt(MemBuff("abc"), 4, output, &length), QuillonSecurity::InternalInconsistency);

  MemBuff salt("1234");
  MemBuff derivedKey, iv;
  EXPECT_EQ(cipher.DeriveKeyAndIv(salt, derivedKey, iv), kCipherBadSaltLength);

  MemBuff body;
  ASSERT_EQ(cipher.Encrypt(MemBuff("plain"), 5, body, &length), kCipherOk);
  // 17 bytes are 1 for the salt length, 8 for the salt, and 8 for the 5 bytes of "plain" padded to
  // one 8-byte block.
  EXPECT_EQ(length, 17);
  MemBuff plain;
  ASSERT_EQ(cipher.Decrypt(body, static_cast<std::uint32_t>(length), plain, &length), kCipherOk);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(plain.Data()), plain.Size()), "plain");
  EXPECT_EQ(cipher.Decrypt(body, 0, plain, &length), kCipherNoData);
  // 9 bytes cover only the salt length and the salt, so no ciphertext is left.
  EXPECT_EQ(cipher.Decrypt(body, 9, plain, &length), kCipherNoData);
  // 16 bytes leave 7 bytes of ciphertext, which is not a whole block, so this length is a
  // decryption failure and not a no-data case.
  EXPECT_EQ(cipher.Decrypt(body, 16, plain, &length), kCipherDecryptFailed);
}

}  // namespace
}  // namespace Obscurity
