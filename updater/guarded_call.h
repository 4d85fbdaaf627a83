// How the configuration component's operations answer their callers, shared by the component and
// its Windows stand-in: no exception leaves an operation, and texts go out as new BSTRs.
#pragma once

#include <new>
#include <string>

#include "platform/com.h"

namespace updater {

// The operation's result; an exception becomes E_OUTOFMEMORY when memory ran out, else E_FAIL:
// callers across the component boundary only understand results.
template <typename Operation>
platform::HRESULT Guarded(Operation operation) {
  try {
    return operation();
  } catch (const std::bad_alloc&) {
    return platform::E_OUTOFMEMORY;
  } catch (...) {
    return platform::E_FAIL;
  }
}

// Hands out a copy of text in *out, which the caller frees: E_POINTER without a place for it,
// E_OUTOFMEMORY when the copy cannot be made.
platform::HRESULT ReturnText(const std::wstring& text, platform::BSTR* out);

}  // namespace updater
