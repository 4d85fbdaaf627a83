/*
 * Implements the BSTR strings and GUID helpers declared in platform/com.h. A BSTR points at its
 * characters, with a 32-bit byte count in the four bytes before them and a zero unit after;
 * allocation, length and freeing all work through that prefix, and the secret variants zero the
 * characters before they are freed.
 */
#include "platform/com.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/secure_memory.h"
#include "platform/text_encoding.h"

namespace platform {

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

bool operator==(const GUID& left, const GUID& right) {
  return left.Data1 == right.Data1 && left.Data2 == right.Data2 && left.Data3 == right.Data3 &&
         std::memcmp(left.Data4, right.Data4, sizeof left.Data4) == 0;
}

std::string StringFromGuid(const GUID& guid) {
  char text[39];
  // 38 characters plus the terminating zero: two braces, 32 digits and four dashes.
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  return text;
}

namespace {

// The length prefix sits right before the characters.
using BstrPrefix = std::uint32_t;
// The largest length whose byte count still fits the 32-bit prefix with room for prefix and
// terminator: (4294967295 - 4) / 2 - 1 = 2147483644 units, 4294967288 bytes.
constexpr UINT kMaxBstrLength =
    (std::numeric_limits<BstrPrefix>::max() - sizeof(BstrPrefix)) / sizeof(OLECHAR) - 1;

// Steps back from the characters to the start of the block malloc returned, which is what free
// needs.
unsigned char* Allocation(BSTR text) {
  return reinterpret_cast<unsigned char*>(text) - sizeof(BstrPrefix);
}

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  if (length > kMaxBstrLength) return nullptr;
  const BstrPrefix bytes = length * sizeof(OLECHAR);
  auto* block = static_cast<unsigned char*>(
      std::malloc(sizeof(BstrPrefix) + bytes + sizeof(OLECHAR)));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &bytes, sizeof bytes);
  auto* characters = reinterpret_cast<BSTR>(block + sizeof(BstrPrefix));
  if (text != nullptr) {
    std::memcpy(characters, text, bytes);
  } else {
    std::memset(characters, 0, bytes);
  }
  // The terminator is written past the counted bytes, so the count never includes it.
  characters[length] = u'\0';
  return characters;
}

BSTR SysAllocString(const OLECHAR* text) {
  if (text == nullptr) return nullptr;
  UINT length = 0;
  while (text[length] != u'\0') ++length;
  return SysAllocStringLen(text, length);
}

void SysFreeString(BSTR text) {
  if (text != nullptr) std::free(Allocation(text));
}

void SysFreeStringSecure(BSTR text) {
  if (text == nullptr) return;
  // Zeros only the counted bytes; the terminator is zero already.
  SecureZero(text, SysStringByteLen(text));
  SysFreeString(text);
}

UINT SysStringByteLen(BSTR text) {
  if (text == nullptr) return 0;
  BstrPrefix bytes;
  std::memcpy(&bytes, Allocation(text), sizeof bytes);
  return bytes;
}

UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

BSTR BstrFromWide(const std::wstring& text) {
  std::u16string units = Utf16FromWide(text);
  BSTR result = nullptr;
  if (units.size() <= kMaxBstrLength) {
    // The limit counts UTF-16 units, which can outnumber the wide characters when pairs are
    // needed; over it, or when memory runs out, the result is null.
    result = SysAllocStringLen(units.data(), static_cast<UINT>(units.size()));
  }
  SecureClear(units);
  return result;
}

std::wstring WideFromBstr(BSTR text) {
  if (text == nullptr) return std::wstring();
  std::u16string units(text, SysStringLen(text));
  std::wstring result = WideFromUtf16(units);
  SecureClear(units);  // the text may be a secret
  return result;
}

void UniqueBstr::Reset() {
  if (text_ == nullptr) return;
  BSTR old = text_;
  // The field is cleared before the string is freed, so it never holds a freed pointer, even when
  // Receive hands out its address right after.
  text_ = nullptr;
  if (contents_ == Contents::kSecret) {
    SysFreeStringSecure(old);
  } else {
    SysFreeString(old);
  }
}

}  // namespace platform
