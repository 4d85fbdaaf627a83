/*
 * Builds and opens test containers with OpenSSL's EVP calls alone. MakeContainer derives a key and
 * IV from the salt, writes the two header bytes and the salt, then appends the ciphertext.
 * OpenContainer reads the salt at offset 2 and the ciphertext from offset 10. BuiltInKeyMaterial
 * assembles the stored table, so the tests can set the library's output against containers made
 * here.
 */
#include "obfuscation/obscurity/containers_fixture.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

#include "obfuscation/obscurity/key_material.h"

namespace Obscurity {
namespace {

using Context = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// For DES-EDE3-CBC, one MD5 round gives a 24-byte key and an 8-byte IV, so the callers' 64- and
// 16-byte arrays have room for both.
void DeriveKey(const unsigned char* salt, const Bytes& keyMaterial, unsigned char* key, unsigned char* iv) {
  EVP_BytesToKey(EVP_des_ede3_cbc(), EVP_md5(), salt, keyMaterial.data(), static_cast<int>(keyMaterial.size()), 1,
                 key, iv);
}

}  // namespace

Bytes MakeContainer(const Bytes& plaintext, const Bytes& salt, const Bytes& keyMaterial) {
  unsigned char key[64], iv[16];
  DeriveKey(salt.data(), keyMaterial, key, iv);
  // Two header bytes plus the salt: an 8-byte salt puts the ciphertext at offset 10.
  Bytes container(2 + salt.size());
  container[0] = 7;
  container[1] = static_cast<unsigned char>(salt.size());
  std::copy(salt.begin(), salt.end(), container.begin() + 2);
  // Padding adds 1 to 8 bytes, so the plaintext size plus 8 always holds the ciphertext.
  Bytes cipherText(plaintext.size() + 8);
  int update = 0, final = 0;
  Context context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  EVP_EncryptInit(context.get(), EVP_des_ede3_cbc(), key, iv);
  EVP_EncryptUpdate(context.get(), cipherText.data(), &update, plaintext.data(), static_cast<int>(plaintext.size()));
  EVP_EncryptFinal(context.get(), cipherText.data() + update, &final);
  // Only update plus final bytes are ciphertext. An empty plaintext still gives one 8-byte padding
  // block.
  container.insert(container.end(), cipherText.begin(), cipherText.begin() + update + final);
  return container;
}

bool OpenContainer(const Bytes& container, const Bytes& keyMaterial, Bytes& plaintext) {
  unsigned char key[64], iv[16];
  // The salt is read at offset 2 and taken to be 8 bytes long, which puts the ciphertext at offset
  // 10.
  DeriveKey(container.data() + 2, keyMaterial, key, iv);
  // The plaintext is never longer than the ciphertext, so the container's size is enough room.
  plaintext.assign(container.size(), 0);
  int update = 0, final = 0;
  Context context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  EVP_DecryptInit(context.get(), EVP_des_ede3_cbc(), key, iv);
  EVP_DecryptUpdate(context.get(), plaintext.data(), &update, container.data() + 10,
                    static_cast<int>(container.size() - 10));
  const bool ok = EVP_DecryptFinal(context.get(), plaintext.data() + update, &final) == 1;
  // The plaintext is cut to the bytes written even when the padding check failed.
  plaintext.resize(static_cast<std::size_t>(update + final));
  return ok;
}

Bytes BuiltInKeyMaterial() {
  const MemBuff material = AssembleKeyMaterial(kStoredKeyTable);
  return Bytes(material.Data(), material.Data() + material.Size());
}

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace Obscurity
