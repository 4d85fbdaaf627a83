// Test support: containers made with OpenSSL directly from the built-in key material, so the
// tests check the container format independently of the library's own cipher code.
#pragma once

#include <string>
#include <vector>

namespace Obscurity {

using Bytes = std::vector<unsigned char>;

// Identifier 7, salt length 8, the salt, then DES-EDE3-CBC of the plaintext with a key and IV
// derived by EVP_BytesToKey(MD5, one round) from the salt and the given key material.
Bytes MakeContainer(const Bytes& plaintext, const Bytes& salt, const Bytes& keyMaterial);
Bytes BuiltInKeyMaterial();
// Decrypts a container with the given key material; false when the padding check fails.
bool OpenContainer(const Bytes& container, const Bytes& keyMaterial, Bytes& plaintext);
Bytes ToBytes(const std::string& text);

}  // namespace Obscurity
