// The obscured-container interface and its implementation: salted DES-EDE3 containers made
// with the library's built-in key material, which is assembled only for the length of a call.
#pragma once

#include <cstdint>

namespace Obscurity {

class MemBuff;

class IObscurity {
 public:
  virtual ~IObscurity() = default;
  // Both return a buffer from the C heap that the caller releases with free().
  virtual unsigned char* Obscure(const unsigned char* data, std::uint32_t length,
                                 std::int32_t* outLength) = 0;
  virtual unsigned char* Reveal(const unsigned char* data, std::uint32_t length,
                                std::int32_t* outLength) = 0;
};

class CObscurity : public IObscurity {
 public:
  unsigned char* Obscure(const unsigned char* data, std::uint32_t length,
                         std::int32_t* outLength) override;
  unsigned char* Reveal(const unsigned char* data, std::uint32_t length,
                        std::int32_t* outLength) override;

 private:
  static MemBuff* BuildKeyMaterial();
  static void DiscardKeyMaterial(MemBuff* keyMaterial);
};

}  // namespace Obscurity
