/*
 * Implements MemBuff's ownership. Allocate takes storage with malloc and Release gives it back
 * with free. Copies go through Assign, so each copy gets its own storage. Moves pass the pointer
 * across and leave the source empty. Wipe zeroes the bytes through SecureZero before releasing
 * them.
 */
#include "obfuscation/obscurity/membuff.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "obfuscation/obscurity/security_exception.h"
#include "platform/secure_memory.h"

namespace Obscurity {

MemBuff::MemBuff(std::uint32_t size, std::uint32_t count) { Allocate(size, count); }

MemBuff::MemBuff(const char* text) { *this = text; }

MemBuff::MemBuff(const void* data, std::uint32_t size) { Assign(data, size); }

MemBuff::MemBuff(const MemBuff& other) { CopyFrom(other); }

// The source is left empty, so its destructor frees nothing.
MemBuff::MemBuff(MemBuff&& other) noexcept : data(other.data), size(other.size) {
  other.data = nullptr;
  other.size = 0;
}

MemBuff& MemBuff::operator=(MemBuff&& other) noexcept {
  // Without this check, a self-move would free the data and then take over the freed pointer.
  if (this != &other) {
    Release();
    data = other.data;
    size = other.size;
    other.data = nullptr;
    other.size = 0;
  }
  return *this;
}

MemBuff& MemBuff::operator=(const MemBuff& other) {
  if (this != &other) {
    Release();
    CopyFrom(other);
  }
  return *this;
}

MemBuff& MemBuff::operator=(const char* text) {
  const std::size_t length = text ? std::strlen(text) : 0;
  // Size is 32-bit, so any longer string is reported as InsufficientMemory.
  if (length > std::numeric_limits<std::uint32_t>::max()) THROW_SECURITY(InsufficientMemory);
  Assign(text, static_cast<std::uint32_t>(length));
  return *this;
}

MemBuff::~MemBuff() { Release(); }

void MemBuff::Allocate(std::uint32_t size, std::uint32_t count) {
  Release();
  // The product is taken in 64 bits, so 65536 × 65536 is refused instead of wrapping to 0.
  const std::uint64_t total = static_cast<std::uint64_t>(size) * count;
  // A zero total leaves the buffer empty, with null data and size 0, instead of calling malloc(0).
  if (total == 0) return;
  if (total > std::numeric_limits<std::uint32_t>::max()) THROW_SECURITY(InsufficientMemory);
  data = static_cast<unsigned char*>(std::malloc(total));
  if (data == nullptr) THROW_SECURITY(InsufficientMemory);
  this->size = static_cast<std::uint32_t>(total);
}

void MemBuff::Assign(const void* source, std::uint32_t length) {
  Release();
  // A null source or a zero length leaves the buffer empty.
  if (source == nullptr || length == 0) return;
  Allocate(length, 1);
  std::memcpy(data, source, length);
}

void MemBuff::CopyFrom(const MemBuff& other) {
  // An empty source leaves this buffer as its members' defaults or the prior Release left it.
  if (other.data != nullptr && other.size != 0) Assign(other.data, other.size);
}

void MemBuff::Release() {
  std::free(data);
  data = nullptr;
  size = 0;
}

void Wipe(MemBuff& buffer) {
  // Null data with a nonzero size breaks the pairing that Allocate and Release keep.
  if (buffer.data == nullptr && buffer.size != 0) THROW_SECURITY(InternalInconsistency);
  platform::SecureZero(buffer.data, buffer.size);
  buffer.Release();
}

}  // namespace Obscurity
