// An owned heap byte buffer for the library's plaintext, key material and containers, and
// Wipe, which clears one before releasing it.
#pragma once

#include <cstdint>

namespace Obscurity {

class MemBuff {
 public:
  MemBuff() = default;
  // size × count uninitialised bytes; empty when either is zero.
  MemBuff(std::uint32_t size, std::uint32_t count);
  // The string's characters without the terminator.
  explicit MemBuff(const char* text);
  MemBuff(const void* data, std::uint32_t size);
  MemBuff(const MemBuff& other);
  // Moves hand the bytes over, so no unwiped copy of a secret is left behind.
  MemBuff(MemBuff&& other) noexcept;
  MemBuff& operator=(const MemBuff& other);
  MemBuff& operator=(MemBuff&& other) noexcept;
  MemBuff& operator=(const char* text);
  // Releases without clearing: clearing is Wipe's job.
  ~MemBuff();

  void Allocate(std::uint32_t size, std::uint32_t count);
  void Assign(const void* data, std::uint32_t size);
  void CopyFrom(const MemBuff& other);
  void Release();

  unsigned char* Data() const { return data; }
  std::uint32_t Size() const { return size; }

 private:
  friend void Wipe(MemBuff& buffer);
  unsigned char* data = nullptr;
  std::uint32_t size = 0;
};

// Sets every byte to 0, then releases the buffer.
void Wipe(MemBuff& buffer);

// Clears a working buffer on every exit of the operation that owns it.
class WipeOnExit {
 public:
  explicit WipeOnExit(MemBuff& buffer) : buffer(buffer) {}
  ~WipeOnExit() { Wipe(buffer); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  MemBuff& buffer;
};

}  // namespace Obscurity
