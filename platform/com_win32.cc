// The component layer on the target is COM itself: BSTRs from the automation allocator, the
// thread's apartment and class creation from ole32, classes registered machine-wide.
#include "platform/com.h"

// After com.h: the system headers define several of its names as macros.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <string>

#include "platform/text_encoding.h"

namespace platform {
namespace {

constexpr wchar_t kClassesKey[] = L"Software\\Classes\\CLSID\\";

// The layouts agree: both are 16 bytes of the same fields, and both strings 16-bit units.
const ::GUID& SystemGuid(const GUID& guid) { return reinterpret_cast<const ::GUID&>(guid); }
::BSTR SystemBstr(BSTR text) { return reinterpret_cast<::BSTR>(text); }

// The classes key followed by the class's text form, e.g.
// Software\Classes\CLSID\{12345678-9ABC-DEF0-0123-456789ABCDEF}.
std::wstring ClassKey(REFCLSID clsid) {
  return kClassesKey + WideFromAnsi(StringFromGuid(clsid));
}

// With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the message and stores its address in
// text, hence the cast of &text; LocalFree releases it. Trailing line breaks, blanks and periods
// are cut so the message fits inside a sentence. The result is "error <status>: <message>", or
// just "error <status>" when no message is found.
std::string SystemErrorText(LSTATUS status) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(status), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = length > 0 && text != nullptr ? std::wstring(text, length) : L"";
  LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.')) {
    message.pop_back();
  }
  return "error " + std::to_string(status) + (message.empty() ? "" : ": " + AnsiFromWide(message));
}

// Sets one string value of an open key (name null: the key's default value).
LSTATUS SetText(HKEY key, const wchar_t* name, const std::wstring& value) {
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

// These wrappers only cast, since OLECHAR and wchar_t are both 16-bit here; allocation, length and
// freeing are the automation library's own.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  return reinterpret_cast<BSTR>(
      ::SysAllocStringLen(reinterpret_cast<const wchar_t*>(text), length));
}

BSTR SysAllocString(const OLECHAR* text) {
  return reinterpret_cast<BSTR>(::SysAllocString(reinterpret_cast<const wchar_t*>(text)));
}

void SysFreeString(BSTR text) { ::SysFreeString(SystemBstr(text)); }

UINT SysStringByteLen(BSTR text) { return ::SysStringByteLen(SystemBstr(text)); }

UINT SysStringLen(BSTR text) { return ::SysStringLen(SystemBstr(text)); }

// Apartment rules are ole32's, passed through unchanged.
HRESULT CoInitializeEx(void* reserved, DWORD coInit) { return ::CoInitializeEx(reserved, coInit); }

HRESULT CoInitialize(void* reserved) { return ::CoInitialize(reserved); }

void CoUninitialize() { ::CoUninitialize(); }

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD classContext, REFIID iid,
                         void** object) {
  return ::CoCreateInstance(SystemGuid(clsid), reinterpret_cast<::IUnknown*>(outer),
                            classContext, SystemGuid(iid), object);
}

// Names the registry key for messages; no folder is involved.
std::string ComRegistryFolder() { return "HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID"; }

bool RegisterInprocServer(REFCLSID clsid, const std::string& libraryPath, std::string& error) {
  const std::wstring given = WideFromAnsi(libraryPath);
  // Without a buffer, GetFullPathNameW returns the size needed, terminator included, and 0 means
  // failure. An empty path is refused before the call.
  const DWORD size = given.empty() ? 0 : GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  if (size == 0) {
    error = "Cannot make the library path \"" + libraryPath + "\" absolute";
    return false;
  }
  std::wstring library(size, L'\0');
  // The second call returns the length without the terminator, so the resize drops the trailing
  // zero.
  library.resize(GetFullPathNameW(given.c_str(), size, library.data(), nullptr));

  const std::wstring keyName = ClassKey(clsid) + L"\\InprocServer32";
  HKEY key = nullptr;
  // Opens the key if it exists and otherwise creates it, asking only for the right to set values.
  LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, nullptr,
                                   REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (status == ERROR_SUCCESS) {
    // The default value holds the path, and the threading model is written only if that worked.
    // The key is closed either way, and status keeps the first failure.
    status = SetText(key, nullptr, library);
    if (status == ERROR_SUCCESS) status = SetText(key, L"ThreadingModel", L"Apartment");
    RegCloseKey(key);
  }
  if (status != ERROR_SUCCESS) {
    error = "Cannot register " + StringFromGuid(clsid) + " in HKEY_LOCAL_MACHINE: " +
            SystemErrorText(status);
    return false;
  }
  return true;
}

bool UnregisterInprocServer(REFCLSID clsid, std::string& error) {
  // Deleting the whole class key also removes InprocServer32; a key that is not there counts as
  // removed.
  const LSTATUS status = RegDeleteTreeW(HKEY_LOCAL_MACHINE, ClassKey(clsid).c_str());
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
    error = "Cannot remove the registration of " + StringFromGuid(clsid) + ": " +
            SystemErrorText(status);
    return false;
  }
  return true;
}

}  // namespace platform
