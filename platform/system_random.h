// Random bytes from the operating system's generator, for seeding OpenSSL's generator.
#pragma once

#include <cstddef>

namespace platform {

// Fills the whole buffer or answers false.
bool FillFromSystemRandom(unsigned char* buffer, std::size_t size);

}  // namespace platform
