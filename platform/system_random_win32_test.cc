// The system generator on the target draws through CryptoAPI.
#include "platform/system_random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace platform {
namespace {

TEST(SystemRandomWin32Test, FillsWholeBuffersWithFreshBytes) {
  std::array<unsigned char, 1024> first{}, second{};
  ASSERT_TRUE(FillFromSystemRandom(first.data(), first.size()));
  ASSERT_TRUE(FillFromSystemRandom(second.data(), second.size()));
  EXPECT_NE(first, second);
  // 64 zero bytes at the end would mean the draw stopped short.
  EXPECT_NE(std::count(first.end() - 64, first.end(), 0), 64);
  EXPECT_TRUE(FillFromSystemRandom(nullptr, 0));
}

}  // namespace
}  // namespace platform
