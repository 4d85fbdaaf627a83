/*
 * Obscure encrypts a buffer with Cipher and puts a one-byte algorithm tag in front of the output.
 * Reveal checks the tag and decrypts the rest. Each call builds the key material afresh through
 * KeyMaterialLease, which overwrites and frees it however the call ends. Results are copied into
 * malloc'd buffers for the caller to free, and cipher failures become ObscurityException messages
 * that carry the status and the OpenSSL error queue.
 */
#include "obfuscation/obscurity/obscurity.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "obfuscation/obscurity/cipher.h"
#include "obfuscation/obscurity/key_material.h"
#include "obfuscation/obscurity/membuff.h"
#include "obfuscation/obscurity/obscurity_exception.h"
#include "obfuscation/obscurity/openssl_errors.h"
#include "obfuscation/obscurity/security_exception.h"
#include "platform/secure_memory.h"

namespace Obscurity {
namespace {

// Reveal refuses any container whose first byte differs, and does so before decrypting.
constexpr unsigned char kAlgorithmIdentifier = 7;

unsigned char* AllocateResult(std::size_t size) {
  // At least one byte, so an empty result is still a buffer the caller can free.
  auto* result = static_cast<unsigned char*>(std::malloc(size == 0 ? 1 : size));
  // Thrown as the security exception InsufficientMemory, which is not a std::runtime_error, so it
  // passes handlers that catch only ObscurityException.
  if (result == nullptr) THROW_SECURITY(InsufficientMemory);
  return result;
}

// Draining the queue here keeps its entries from showing up in a later failure's message.
std::string StatusMessage(const char* prefix, std::int32_t status) {
  return std::string(prefix) + std::to_string(status) + ":OpenSSLErr=" + FormatOpenSslErrors();
}

}  // namespace

// The key material lives from BuildKeyMaterial until the end of the call, whatever leaves it.
class KeyMaterialLease {
 public:
  KeyMaterialLease(MemBuff* (*build)(), void (*discard)(MemBuff*)) : material(build()), discard(discard) {}
  ~KeyMaterialLease() { discard(material); }
  // Not copyable, so one key material is never discarded twice.
  KeyMaterialLease(const KeyMaterialLease&) = delete;
  KeyMaterialLease& operator=(const KeyMaterialLease&) = delete;
  MemBuff& operator*() const { return *material; }

 private:
  MemBuff* material;
  void (*discard)(MemBuff*);
};

MemBuff* CObscurity::BuildKeyMaterial() {
  return new MemBuff(AssembleKeyMaterial(kStoredKeyTable));
}

void CObscurity::DiscardKeyMaterial(MemBuff* keyMaterial) {
  if (keyMaterial == nullptr) return;
  // Overwritten before delete, so the freed block does not keep the key bytes.
  platform::SecureFill(keyMaterial->Data(), keyMaterial->Size(), 'x');
  delete keyMaterial;
}

unsigned char* CObscurity::Obscure(const unsigned char* data, std::uint32_t length,
                                   std::int32_t* outLength) {
  if (outLength == nullptr) throw ObscurityException("Obscure:Invalid parameters (null pointer)");
  KeyMaterialLease keyMaterial(BuildKeyMaterial, DiscardKeyMaterial);
  MemBuff input(data, length);
  WipeOnExit wipeInput(input);
  MemBuff body;
  Cipher cipher(*keyMaterial, (*keyMaterial).Size());
  const std::int32_t status = cipher.Encrypt(input, input.Size(), body, outLength);
  if (status != kCipherOk) throw ObscurityException(StatusMessage("Obscure:Failed to obscure data:sts=", status));

  // One byte more than the cipher output, to hold the tag in front.
  unsigned char* container = AllocateResult(static_cast<std::size_t>(*outLength) + 1);
  container[0] = kAlgorithmIdentifier;
  std::memcpy(container + 1, body.Data(), static_cast<std::size_t>(*outLength));
  // The reported length includes the tag: 16 cipher bytes are reported as 17.
  ++*outLength;
  return container;
}

unsigned char* CObscurity::Reveal(const unsigned char* data, std::uint32_t length,
                                  std::int32_t* outLength) {
  // Tested before the null check, so an empty input reports missing data even when data is null.
  // Two bytes is the least that holds a tag and a body.
  if (length < 2) throw ObscurityException("Obscure:Not enough data to perform decryption");
  if (data == nullptr || outLength == nullptr) throw ObscurityException("Obscure:Invalid parameters (null pointer)");
  KeyMaterialLease keyMaterial(BuildKeyMaterial, DiscardKeyMaterial);
  if (data[0] != kAlgorithmIdentifier) {
    throw ObscurityException("Obscure:Invalid algorithm ident=" + std::to_string(data[0]));
  }
  MemBuff body(data + 1, length - 1);
  MemBuff plain;
  WipeOnExit wipePlain(plain);
  Cipher cipher(*keyMaterial, (*keyMaterial).Size());
  const std::int32_t status = cipher.Decrypt(body, body.Size(), plain, outLength);
  if (status != kCipherOk) throw ObscurityException(StatusMessage("Obscure:Failed to reveal data:sts=", status));

  unsigned char* result = AllocateResult(static_cast<std::size_t>(*outLength));
  // Empty plaintext gives length 0: the one-byte buffer from AllocateResult is returned unwritten
  // and must still be freed.
  if (*outLength > 0) std::memcpy(result, plain.Data(), static_cast<std::size_t>(*outLength));
  return result;
}

}  // namespace Obscurity
