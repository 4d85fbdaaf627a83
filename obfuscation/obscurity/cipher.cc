/*
 * Encrypts and decrypts byte buffers with triple DES in CBC mode. Key and IV come from a stored
 * pass key and a salt through EVP_BytesToKey with MD5 and one round. The pass key is kept only
 * XOR-masked and is unmasked into a WipeOnExit buffer for each derivation. Encrypt writes a
 * salt-length byte, the salt and the cipher text, and Decrypt reads that layout back. The salt is
 * random unless a DerivedSaltScope lives on the calling thread; it is then an HMAC-SHA256 of the
 * scope's input keyed by the pass key, so the same input and key give the same salt.
 */
#include "obfuscation/obscurity/cipher.h"

#include <openssl/crypto.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstring>
#include <memory>

#include "obfuscation/obscurity/initprng.h"
#include "obfuscation/obscurity/security_exception.h"
#include "platform/secure_memory.h"

namespace Obscurity {
namespace {

// Each stored byte is the pass key byte XORed with this value; applying it again gives the pass
// key back.
constexpr unsigned char kPassKeyMask = 0xA7;
// Both are larger than the 24-byte key and 8-byte IV of triple DES, which is all EVP_BytesToKey
// writes for this cipher.
constexpr std::uint32_t kKeyBufferSize = 64;
constexpr std::uint32_t kIvBufferSize = 16;
// Room for what the cipher may add: padding on encryption, a block of slack on decryption.
constexpr std::uint32_t kEncryptSlack = 73;
// The cipher's block size, added to the decryption buffer so the update call has room beyond the
// cipher text's length.
constexpr std::uint32_t kBlockSize = 8;

struct ContextDeleter {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, ContextDeleter>;

// The generator is reset after every salt so the next one starts from fresh system seeding.
// OpenSSL 3 keeps this call only as a no-op; it stays for builds against older libraries.
class ResetPrngOnExit {
 public:
  ResetPrngOnExit() = default;
  ~ResetPrngOnExit() { RAND_cleanup(); }
  ResetPrngOnExit(const ResetPrngOnExit&) = delete;
  ResetPrngOnExit& operator=(const ResetPrngOnExit&) = delete;
};

// The input of the salts of this thread while a DerivedSaltScope lives.
thread_local const std::string* gDerivedSaltInput = nullptr;

}  // namespace

Cipher::Cipher(MemBuff& passKey, std::uint32_t length)
    : cipher(EVP_des_ede3_cbc()), digest(EVP_md5()) {
  StorePassKey(passKey, length);
}

Cipher::Cipher(char* passKey) : cipher(EVP_des_ede3_cbc()), digest(EVP_md5()) {
  // An empty or null text is refused; otherwise the caller's characters are zeroed once copied.
  if (passKey == nullptr || *passKey == '\0') THROW_SECURITY(NoInputData);
  MemBuff copy(passKey);
  platform::SecureZero(passKey, std::strlen(passKey));
  StorePassKey(copy, copy.Size());
}

Cipher::~Cipher() { Wipe(maskedPassKey); }

void Cipher::StorePassKey(MemBuff& source, std::uint32_t length) {
  if (source.Data() == nullptr || source.Size() == 0 || length == 0) THROW_SECURITY(NoInputData);
  // Only the first length bytes are masked and kept, so the source must hold at least that many.
  if (source.Size() < length) THROW_SECURITY(UnproperInputData);
  maskedPassKey.Allocate(length, 1);
  for (std::uint32_t i = 0; i < length; ++i) maskedPassKey.Data()[i] = source.Data()[i] ^ kPassKeyMask;
  Wipe(source);
}

std::int32_t Cipher::UnmaskPassKey(MemBuff& target) const {
  if (maskedPassKey.Size() == 0) return kCipherNoPassKey;
  Wipe(target);
  target.Allocate(maskedPassKey.Size(), 1);
  for (std::uint32_t i = 0; i < maskedPassKey.Size(); ++i) target.Data()[i] = maskedPassKey.Data()[i] ^ kPassKeyMask;
  return kCipherOk;
}

std::int32_t Cipher::DeriveKeyAndIv(const MemBuff& salt, MemBuff& key, MemBuff& iv) const {
  // Decrypt passes the salt length read from the data, so a mismatched length byte stops here.
  if (salt.Size() != kSaltLength) return kCipherBadSaltLength;
  key.Allocate(kKeyBufferSize, 1);
  iv.Allocate(kIvBufferSize, 1);
  MemBuff passKey;
  WipeOnExit wipePassKey(passKey);
  const std::int32_t status = UnmaskPassKey(passKey);
  if (status != kCipherOk) return status;
  // One round of MD5 over pass key and salt fills key and IV together.
  if (EVP_BytesToKey(cipher, digest, salt.Data(), passKey.Data(), static_cast<int>(passKey.Size()), 1,
                     key.Data(), iv.Data()) == 0) {
    return kCipherKeyDerivationFailed;
  }
  return kCipherOk;
}

DerivedSaltScope::DerivedSaltScope(const std::string& input)
    : input(input), previous(gDerivedSaltInput) {
  gDerivedSaltInput = &this->input;
}

DerivedSaltScope::~DerivedSaltScope() {
  gDerivedSaltInput = previous;
  platform::SecureClear(input);
}

std::int32_t Cipher::MakeSaltAndKey(MemBuff& salt, MemBuff& key, MemBuff& iv) const {
  salt.Allocate(kSaltLength, 1);
  if (gDerivedSaltInput != nullptr) {
    MemBuff passKey;
    WipeOnExit wipePassKey(passKey);
    const std::int32_t status = UnmaskPassKey(passKey);
    if (status != kCipherOk) return status;
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLength = 0;
    const std::string& input = *gDerivedSaltInput;
    if (HMAC(EVP_sha256(), passKey.Data(), static_cast<int>(passKey.Size()),
             reinterpret_cast<const unsigned char*>(input.data()), input.size(), mac,
             &macLength) == nullptr ||
        macLength < kSaltLength) {
      return kCipherSaltFailed;
    }
    std::memcpy(salt.Data(), mac, kSaltLength);
    OPENSSL_cleanse(mac, sizeof mac);
    return DeriveKeyAndIv(salt, key, iv);
  }
  EnsurePrngInitialised();
  // The reset runs when this function returns, after RAND_bytes and the derivation.
  ResetPrngOnExit resetPrng;
  if (RAND_bytes(salt.Data(), static_cast<int>(salt.Size())) != 1) return kCipherSaltFailed;
  return DeriveKeyAndIv(salt, key, iv);
}

std::int32_t Cipher::Encrypt(const MemBuff& input, std::uint32_t length, MemBuff& output,
                             std::int32_t* outLength) {
  *outLength = 0;
  if (input.Size() < length) THROW_SECURITY(InternalInconsistency);
  if (length == 0) return kCipherNoData;
  // Keeps length plus slack within INT32_MAX, so the int casts for OpenSSL and the returned length
  // cannot overflow.
  if (length > INT32_MAX - kEncryptSlack) THROW_SECURITY(InsufficientMemory);
  output.Allocate(length + kEncryptSlack, 1);

  MemBuff salt, key, iv;
  WipeOnExit wipeKey(key), wipeIv(iv);
  const std::int32_t status = MakeSaltAndKey(salt, key, iv);
  if (status != kCipherOk) return status;

  // Decrypt reads this byte as the salt length, which tells it where the cipher text starts.
  output.Data()[0] = static_cast<unsigned char>(kSaltLength);
  std::memcpy(output.Data() + 1, salt.Data(), kSaltLength);

  CipherContext context(EVP_CIPHER_CTX_new());
  if (!context || EVP_EncryptInit(context.get(), cipher, key.Data(), iv.Data()) != 1) {
    return kCipherEncryptFailed;
  }
  unsigned char* const cipherText = output.Data() + 1 + kSaltLength;
  int updateCount = 0;
  if (EVP_EncryptUpdate(context.get(), cipherText, &updateCount, input.Data(), static_cast<int>(length)) != 1) {
    return kCipherEncryptFailed;
  }
  int finalCount = 0;
  if (EVP_EncryptFinal(context.get(), cipherText + updateCount, &finalCount) != 1) return kCipherEncryptFailed;
  *outLength = static_cast<std::int32_t>(1 + kSaltLength) + updateCount + finalCount;
  return kCipherOk;
}

std::int32_t Cipher::Decrypt(const MemBuff& body, std::uint32_t length, MemBuff& output,
                             std::int32_t* outLength) {
  *outLength = 0;
  if (body.Size() < length) THROW_SECURITY(InternalInconsistency);
  if (length == 0) return kCipherNoData;
  const std::uint32_t saltLength = body.Data()[0];
  const std::int64_t cipherLength = static_cast<std::int64_t>(length) - saltLength - 1;
  // Data shorter than its header is an inconsistency, while a header with no cipher text counts as
  // no data. Example: length 9 with a salt length of 8 gives cipherLength 0.
  if (cipherLength < 0) THROW_SECURITY(InternalInconsistency);
  if (cipherLength == 0) return kCipherNoData;

  MemBuff salt(body.Data() + 1, saltLength);
  // Room for the cipher text plus one block.
  MemBuff plain(static_cast<std::uint32_t>(cipherLength) + kBlockSize, 1);
  WipeOnExit wipePlain(plain);
  MemBuff key, iv;
  WipeOnExit wipeKey(key), wipeIv(iv);
  const std::int32_t status = DeriveKeyAndIv(salt, key, iv);
  if (status != kCipherOk) return status;

  CipherContext context(EVP_CIPHER_CTX_new());
  if (!context || EVP_DecryptInit(context.get(), cipher, key.Data(), iv.Data()) != 1) {
    return kCipherDecryptFailed;
  }
  int updateCount = 0;
  if (EVP_DecryptUpdate(context.get(), plain.Data(), &updateCount, body.Data() + 1 + saltLength,
                        static_cast<int>(cipherLength)) != 1) {
    return kCipherDecryptFailed;
  }
  int finalCount = 0;
  // Fails here when the last block's padding does not check out, for example because the key came
  // from the wrong pass key.
  if (EVP_DecryptFinal(context.get(), plain.Data() + updateCount, &finalCount) != 1) return kCipherDecryptFailed;
  *outLength = updateCount + finalCount;
  // Only the decrypted bytes are copied out; the larger working buffer is under WipeOnExit.
  output.Assign(plain.Data(), static_cast<std::uint32_t>(*outLength));
  return kCipherOk;
}

}  // namespace Obscurity
