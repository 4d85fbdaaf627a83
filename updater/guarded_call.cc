/*
 * Copies text into a new BSTR at *out and turns a null out or a failed copy into a result.
 */
#include "updater/guarded_call.h"

namespace updater {

platform::HRESULT ReturnText(const std::wstring& text, platform::BSTR* out) {
  if (out == nullptr) return platform::E_POINTER;
  *out = platform::BstrFromWide(text);
  return *out == nullptr ? platform::E_OUTOFMEMORY : platform::S_OK;
}

}  // namespace updater
