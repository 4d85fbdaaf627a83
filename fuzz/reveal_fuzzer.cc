// Base64 and Reveal: any text is revealed or refused without a crash; through the parser every
// malformed text gives exactly its invalid-password error; whatever is obscured reveals as itself.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/command_line_parser.h"
#include "fuzz/fuzz_support.h"
#include "obfuscation/obscurity/base64.h"
#include "obfuscation/obscurity/obfuscation.h"
#include "platform/text_encoding.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::UseUtf8Locale();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  // The buffer is one byte longer than the kept text, more than base64 decoding ever yields;
  // decodedLength starts at the buffer size and must never come back larger.
  const std::string kept = Obscurity::KeepBase64Characters(text);
  std::vector<unsigned char> decoded(kept.size() + 1);
  std::size_t decodedLength = decoded.size();
  Obscurity::Base64Decode(kept.data(), kept.size(), decoded.data(), &decodedLength);
  if (decodedLength > decoded.size()) fuzz::Finding("decoded beyond the buffer");

  std::wstring revealed;
  // Reveal may throw on malformed text; any std::exception is accepted, because only a crash
  // counts here.
  try {
    Obscurity::Obfuscation().Reveal(text, revealed);
  } catch (const std::exception&) {
  }

  core::PackageSettings settings;
  try {
    // The text is passed as the value of -opwd, so a malformed text must fail with only the
    // invalid-password message, byte for byte.
    cli::ProcessArguments(std::vector<std::string>{"-opwd", text}, settings, fuzz::QuietLog());
  } catch (const std::runtime_error& error) {
    if (std::string(error.what()) != "Option \xE2\x80\x93opwd is not a valid password.") {
      fuzz::Finding("a malformed password text with another error");
    }
  }

  // Every text that converts to a non-empty wide string must come back unchanged after Obscure and
  // then Reveal; the empty text is skipped.
  const std::wstring plain = platform::WideFromUtf8(text);
  if (!plain.empty()) {
    std::string obscured;
    Obscurity::Obfuscation().Obscure(plain, obscured);
    std::wstring back;
    Obscurity::Obfuscation().Reveal(obscured, back);
    if (back != plain) fuzz::Finding("a password that does not reveal as itself");
  }
  return 0;
}
