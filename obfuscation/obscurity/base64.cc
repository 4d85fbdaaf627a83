/*
 * Encodes bytes as base64 with "=" padding, and decodes leniently. Base64Decode skips every
 * character DecodeCharacter rejects, "=" included, and turns each group of four kept characters
 * into three bytes; a short last group gives fewer. KeepBase64Characters filters text by the same
 * alphabet but keeps "=".
 */
#include "obfuscation/obscurity/base64.h"

namespace Obscurity {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The character's 6-bit value, or -1 for every character outside the alphabet (and "=").
int DecodeCharacter(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

bool Base64Encode(const unsigned char* data, std::size_t size, char* out, std::size_t* outLength) {
  if (*outLength < Base64EncodedLength(size)) return false;
  std::size_t written = 0;
  for (std::size_t i = 0; i < size; i += 3) {
    const std::size_t left = size - i;
    // Missing bytes of a short last group count as zero. Example: a single byte gives two alphabet
    // characters from its bits and two "=".
    const unsigned long group = (static_cast<unsigned long>(data[i]) << 16) |
                                (left > 1 ? static_cast<unsigned long>(data[i + 1]) << 8 : 0) |
                                (left > 2 ? data[i + 2] : 0);
    out[written++] = kAlphabet[(group >> 18) & 0x3F];
    out[written++] = kAlphabet[(group >> 12) & 0x3F];
    out[written++] = left > 1 ? kAlphabet[(group >> 6) & 0x3F] : '=';
    out[written++] = left > 2 ? kAlphabet[group & 0x3F] : '=';
  }
  *outLength = written;
  return true;
}

std::string KeepBase64Characters(const std::string& text) {
  std::string kept;
  kept.reserve(text.size());
  for (char c : text) {
    if (DecodeCharacter(c) >= 0 || c == '=') kept += c;
  }
  return kept;
}

bool Base64Decode(const char* text, std::size_t length, unsigned char* out, std::size_t* outLength) {
  std::size_t written = 0;
  unsigned long group = 0;
  int count = 0;
  const auto flush = [&]() {
    // Four characters give 3 bytes, three give 2, two give 1 and one gives 0. The shift below
    // moves a short group's bits to the top, so bytes are always taken from the same positions.
    const std::size_t bytes = static_cast<std::size_t>(count) * 6 / 8;
    // The room check comes before each group is written, so a too small output fails without
    // writing past it; bytes from earlier groups stay written.
    if (written + bytes > *outLength) return false;
    group <<= 6 * (4 - count);
    for (std::size_t b = 0; b < bytes; ++b) out[written++] = static_cast<unsigned char>(group >> (16 - 8 * b));
    group = 0;
    count = 0;
    return true;
  };
  for (std::size_t i = 0; i < length; ++i) {
    const int value = DecodeCharacter(text[i]);
    if (value < 0) continue;
    group = (group << 6) | static_cast<unsigned long>(value);
    if (++count == 4 && !flush()) return false;
  }
  // A leftover partial group is flushed at the end; a single leftover character adds no byte.
  if (count > 0 && !flush()) return false;
  *outLength = written;
  return true;
}

}  // namespace Obscurity
