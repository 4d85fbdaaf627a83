// One DES-EDE3-CBC encryption or decryption with a key and IV derived (MD5, one round) from a
// salt and the pass key, which the object keeps masked for as long as it lives.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <string>

#include "obfuscation/obscurity/membuff.h"

namespace Obscurity {

// Results of the cipher operations.
enum CipherStatus : std::int32_t {
  kCipherOk = 0,
  kCipherNoData = 3,
  kCipherNoPassKey = 38,
  kCipherBadSaltLength = 39,
  kCipherKeyDerivationFailed = 40,
  kCipherSaltFailed = 41,
  kCipherEncryptFailed = 43,
  kCipherDecryptFailed = 44,
};

constexpr std::uint32_t kSaltLength = 8;

// While an object lives, the salts made on its thread are not random but derived from input:
// the first bytes of HMAC-SHA256 keyed with the pass key. For reproducible builds only: equal
// inputs give equal salts, and so equal obfuscated texts for equal passwords.
class DerivedSaltScope {
 public:
  // Keeps its own copy of input, wiped when the object goes.
  explicit DerivedSaltScope(const std::string& input);
  ~DerivedSaltScope();
  DerivedSaltScope(const DerivedSaltScope&) = delete;
  DerivedSaltScope& operator=(const DerivedSaltScope&) = delete;

 private:
  std::string input;
  const std::string* previous;
};

class Cipher {
 public:
  // Takes the first `length` bytes of the pass key; the source is wiped.
  Cipher(MemBuff& passKey, std::uint32_t length);
  // Copies the zero-terminated pass key, then overwrites it with zero bytes.
  explicit Cipher(char* passKey);
  ~Cipher();
  Cipher(const Cipher&) = delete;
  Cipher& operator=(const Cipher&) = delete;

  // The output receives the container body: salt length, salt, ciphertext.
  std::int32_t Encrypt(const MemBuff& input, std::uint32_t length, MemBuff& output,
                       std::int32_t* outLength);
  // The body is what Encrypt produced; the output receives exactly the plaintext.
  std::int32_t Decrypt(const MemBuff& body, std::uint32_t length, MemBuff& output,
                       std::int32_t* outLength);

  std::int32_t UnmaskPassKey(MemBuff& target) const;
  std::int32_t DeriveKeyAndIv(const MemBuff& salt, MemBuff& key, MemBuff& iv) const;
  std::int32_t MakeSaltAndKey(MemBuff& salt, MemBuff& key, MemBuff& iv) const;

 private:
  void StorePassKey(MemBuff& source, std::uint32_t length);

  const EVP_CIPHER* cipher;
  const EVP_MD* digest;
  MemBuff maskedPassKey;
};

}  // namespace Obscurity
