#include "platform/console.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <gtest/gtest.h>

// Every block this test binary releases passes here; while a secret is being read, each one is
// searched for it, so that a buffer given back unwiped is caught.
namespace {
const char* volatile watchedSecret = nullptr;
volatile int releasedWithSecret = 0;

void Inspect(void* block, std::size_t size) {
  const char* secret = watchedSecret;
  if (secret == nullptr || block == nullptr) return;
  const std::size_t length = std::strlen(secret);
  const char* bytes = static_cast<const char*>(block);
  for (std::size_t i = 0; i + length <= size; ++i) {
    if (std::memcmp(bytes + i, secret, length) == 0) {
      releasedWithSecret = releasedWithSecret + 1;
      return;
    }
  }
}
}  // namespace

void* operator new(std::size_t size) {
  if (void* block = std::malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t size) noexcept {
  Inspect(block, size);
  std::free(block);
}
// The other forms allocate and release the same way, so that a sanitizer's own forms never
// meet these (its checker would see a block of its operator new released with free).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size ? size : 1);
}
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t size) noexcept {
  Inspect(block, size);
  std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace platform {
namespace {

// Feeds text to standard input for the length of one test.
class StandardInput {
 public:
  explicit StandardInput(const std::string& text) {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    EXPECT_EQ(write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(ends[1]);
    saved_ = dup(STDIN_FILENO);
    dup2(ends[0], STDIN_FILENO);
    close(ends[0]);
  }
  ~StandardInput() {
    dup2(saved_, STDIN_FILENO);
    close(saved_);
  }

 private:
  int saved_ = -1;
};

// A password longer than the reader's first reservation makes its buffer grow; no buffer it
// gives back still holds the password.
TEST(ConsoleTest, LongSecretLeavesNoUnwipedBufferBehind) {
  std::string secret;
  for (int i = 0; secret.size() < 5000; ++i) secret += "Pw" + std::to_string(i) + ";";
  const std::string marker = secret.substr(0, 16);
  std::string line;
  {
    StandardInput input(secret + "\nnext line\n");
    watchedSecret = marker.c_str();
    EXPECT_TRUE(ReadSecretLine(line));
    watchedSecret = nullptr;
  }
  EXPECT_EQ(line, secret);
  EXPECT_EQ(releasedWithSecret, 0);
  watchedSecret = marker.c_str();
  {
    StandardInput input("short\n");
    EXPECT_TRUE(ReadSecretLine(line));  // wipes the earlier line first
  }
  watchedSecret = nullptr;
  EXPECT_EQ(line, "short");
  EXPECT_EQ(releasedWithSecret, 0);
}

}  // namespace
}  // namespace platform
