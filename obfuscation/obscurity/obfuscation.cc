#include "obfuscation/obscurity/obfuscation.h"

#include <cstdlib>
#include <vector>

#include "obfuscation/obscurity/base64.h"
#include "obfuscation/obscurity/obscurity_exception.h"
#include "platform/secure_memory.h"
#include "platform/text_encoding.h"

namespace Obscurity {
namespace {

// A buffer returned by IObscurity, cleared before it goes back to the heap.
class ReturnedBuffer {
 public:
  ReturnedBuffer() = default;
  ~ReturnedBuffer() {
    // length is the byte count IObscurity reported for data. Only a set buffer is zeroed.
    if (data != nullptr) platform::SecureZero(data, static_cast<std::size_t>(length));
    std::free(data);
  }
  ReturnedBuffer(const ReturnedBuffer&) = delete;
  ReturnedBuffer& operator=(const ReturnedBuffer&) = delete;

  unsigned char* data = nullptr;
  std::int32_t length = 0;
};

// Zeroes a byte vector that held a password when the scope ends.
class WipedBytes {
 public:
  explicit WipedBytes(std::size_t size) : bytes(size) {}
  ~WipedBytes() { platform::SecureZero(bytes.data(), bytes.size()); }
  WipedBytes(const WipedBytes&) = delete;
  WipedBytes& operator=(const WipedBytes&) = delete;
  std::vector<unsigned char> bytes;
};

std::string ObscureBytes(IObscurity& obscurity, const unsigned char* data, std::size_t size) {
  ReturnedBuffer container;
  // The returned buffer now belongs to container, which zeroes it and frees it with std::free.
  container.data = obscurity.Obscure(data, static_cast<std::uint32_t>(size), &container.length);
  const std::size_t containerSize = static_cast<std::size_t>(container.length);
  // The text is first sized to the full encoded length, then cut to the count that Base64Encode
  // reports.
  std::string text(Base64EncodedLength(containerSize), '\0');
  std::size_t written = text.size();
  if (!Base64Encode(container.data, containerSize, text.data(), &written)) {
    throw ObscurityException("Base64Encode returned false");
  }
  text.resize(written);
  return text;
}

// The password's UTF-16LE code units, two bytes each, in a buffer wiped after use.
void EncodeUtf16Le(const std::wstring& text, WipedBytes& out) {
  std::u16string units = platform::Utf16FromWide(text);
  // Two bytes per code unit, low byte first, so U+00E9 becomes E9 00.
  out.bytes.resize(units.size() * 2);
  for (std::size_t i = 0; i < units.size(); ++i) {
    out.bytes[2 * i] = static_cast<unsigned char>(units[i] & 0xFF);
    out.bytes[2 * i + 1] = static_cast<unsigned char>(units[i] >> 8);
  }
  // The intermediate u16string also held the password.
  platform::SecureClear(units);
}

void RevealBytes(IObscurity& obscurity, const std::string& obfuscated, ReturnedBuffer& revealed) {
  const std::string kept = KeepBase64Characters(obfuscated);
  // Decoding never yields more bytes than there are kept characters.
  std::vector<unsigned char> decoded(kept.size());
  std::size_t decodedLength = decoded.size();
  if (!Base64Decode(kept.data(), kept.size(), decoded.data(), &decodedLength)) {
    throw ObscurityException("Base64Decode returned false");
  }
  revealed.data = obscurity.Reveal(decoded.data(), static_cast<std::uint32_t>(decodedLength), &revealed.length);
  // An empty result is refused here even when the container decrypted properly.
  if (revealed.length == 0) throw ObscurityException("Revealed name length is zero");
}

}  // namespace

Obfuscation::Obfuscation() : obscurity(std::make_unique<CObscurity>()) {}

Obfuscation::~Obfuscation() = default;

void Obfuscation::Obscure(const std::string& plain, std::string& obfuscated) {
  obfuscated = ObscureBytes(*obscurity, reinterpret_cast<const unsigned char*>(plain.data()), plain.size());
}

void Obfuscation::Obscure(const std::wstring& plain, std::string& obfuscated) {
  // The buffer starts empty, and EncodeUtf16Le sizes it.
  WipedBytes units(0);
  EncodeUtf16Le(plain, units);
  obfuscated = ObscureBytes(*obscurity, units.bytes.data(), units.bytes.size());
}

void Obfuscation::Obscure(const std::wstring& plain, std::wstring& obfuscated) {
  std::string narrow;
  Obscure(plain, narrow);
  // Base64 text is ASCII, so each character becomes one wide character.
  obfuscated = platform::WideFromUtf8(narrow);
}

void Obfuscation::Reveal(std::string obfuscated, std::string& plain) {
  ReturnedBuffer revealed;
  RevealBytes(*obscurity, obfuscated, revealed);
  plain.assign(reinterpret_cast<const char*>(revealed.data), static_cast<std::size_t>(revealed.length));
}

void Obfuscation::Reveal(std::string obfuscated, std::wstring& plain) {
  ReturnedBuffer revealed;
  RevealBytes(*obscurity, obfuscated, revealed);
  // An odd last byte is no whole code unit and is dropped.
  std::u16string units(static_cast<std::size_t>(revealed.length) / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    // Low byte first: the bytes 'a' (0x61) and 'b' (0x62) make 0x6261.
    units[i] = static_cast<char16_t>(revealed.data[2 * i] | (revealed.data[2 * i + 1] << 8));
  }
  plain = platform::WideFromUtf16(units);
  platform::SecureClear(units);
}

void Obfuscation::Reveal(const std::wstring& obfuscated, std::wstring& plain) {
  // Characters that UTF-8 turns into several bytes fall outside the base64 alphabet and are
  // ignored when decoding.
  Reveal(platform::Utf8FromWide(obfuscated), plain);
}

}  // namespace Obscurity
