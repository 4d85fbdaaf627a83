// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks) and the lenient decoder
// the obfuscated texts need: it skips every character outside the alphabet.
#pragma once

#include <cstddef>
#include <string>

namespace Obscurity {

constexpr std::size_t Base64EncodedLength(std::size_t byteCount) { return (byteCount + 2) / 3 * 4; }

// Writes Base64EncodedLength(size) characters; false when the output is too small.
bool Base64Encode(const unsigned char* data, std::size_t size, char* out, std::size_t* outLength);

// Keeps only A-Z, a-z, 0-9, "+", "/" and "=" of the text, in their order.
std::string KeepBase64Characters(const std::string& text);

// "=" counts as no character; a group of j characters gives 6j/8 bytes (rounded down).
// False when the output is too small.
bool Base64Decode(const char* text, std::size_t length, unsigned char* out, std::size_t* outLength);

}  // namespace Obscurity
