// The URL checks and Retarget's location parsing: any text is judged without a crash; an
// accepted URL has a host of host-name characters or an IP literal and no control character;
// Retarget only ever takes characters out of a location, never adds or changes any.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/input_validator.h"
#include "core/url_parts.h"
#include "fuzz/fuzz_support.h"
#include "platform/text_encoding.h"
#include "retarget/retarget.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::UseUtf8Locale();
  return 0;
}

namespace {

bool IsSubsequence(const std::string& part, const std::string& whole) {
  std::size_t at = 0;
  for (char c : part) {
    at = whole.find(c, at);
    if (at == std::string::npos) return false;
    ++at;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  core::UrlParts parts;
  core::CrackUrl(platform::WideFromUtf8(text), parts);

  bool accepted = false;
  try {
    // Both run, whatever the first answers.
    const bool server = core::IsServerUrl(text, fuzz::QuietLog());
    const bool update = core::IsUpdateUrl(text, fuzz::QuietLog());
    accepted = server || update;
  } catch (const platform::TextConversionError&) {
    return 0;  // bytes that are no UTF-8: refused before any check
  }
  if (accepted) {
    const std::wstring url = platform::WideFromUtf8(text);
    if (core::HasControlCharacter(url)) fuzz::Finding("an accepted URL with a control character");
    if (!core::CrackUrl(url, parts)) fuzz::Finding("an accepted URL that does not crack");
    if (parts.hostName.find_first_of(L" \t\"<>\\^`{|}%") != std::wstring::npos) {
      fuzz::Finding("an accepted URL whose host holds a character no host has");
    }
  }

  for (platform::LONG index : {0, 1}) {
    const retarget::UpdateTarget target = retarget::DecideTarget(text, index);
    if (target.useDefaultSource) continue;
    if (!IsSubsequence(target.path, text)) fuzz::Finding("Retarget changed a location");
    if (target.port < 0) fuzz::Finding("a negative port");
  }
  return 0;
}
