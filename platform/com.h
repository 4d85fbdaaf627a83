// A small COM-like component layer: result codes, length-prefixed UTF-16 strings (BSTR),
// IUnknown-style interfaces and creation of registered in-process classes from shared libraries.
// Classes are registered in the folder named by VARNEX_COM_REGISTRY (default /etc/varnex/com).
#pragma once

#include <cstdint>
#include <string>

namespace platform {

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using UINT = std::uint32_t;
using DWORD = std::uint32_t;
using WORD = std::uint16_t;
using LCID = std::uint32_t;
using DISPID = std::int32_t;
using BOOL = std::int32_t;
using VARIANT_BOOL = std::int16_t;
using OLECHAR = char16_t;
// A string of UTF-16 code units, preceded in memory by its length in bytes and followed by a
// terminating zero; null stands for the empty string.
using BSTR = OLECHAR*;

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

constexpr HRESULT HresultFromBits(std::uint32_t bits) { return static_cast<HRESULT>(bits); }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = HresultFromBits(0x80004001u);
constexpr HRESULT E_NOINTERFACE = HresultFromBits(0x80004002u);
constexpr HRESULT E_POINTER = HresultFromBits(0x80004003u);
constexpr HRESULT E_FAIL = HresultFromBits(0x80004005u);
constexpr HRESULT E_UNEXPECTED = HresultFromBits(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = HresultFromBits(0x80070005u);
constexpr HRESULT E_OUTOFMEMORY = HresultFromBits(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = HresultFromBits(0x80070057u);
constexpr HRESULT RPC_E_CHANGED_MODE = HresultFromBits(0x80010106u);
constexpr HRESULT REGDB_E_CLASSNOTREG = HresultFromBits(0x80040154u);
constexpr HRESULT CLASS_E_NOAGGREGATION = HresultFromBits(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = HresultFromBits(0x80040111u);
constexpr HRESULT CO_E_NOTINITIALIZED = HresultFromBits(0x800401F0u);
// The registered library could not be loaded.
constexpr HRESULT CO_E_DLLNOTFOUND = HresultFromBits(0x800401F8u);
// The registered library loaded but does not export DllGetClassObject.
constexpr HRESULT CO_E_ERRORINDLL = HresultFromBits(0x800401F9u);

inline bool Succeeded(HRESULT result) { return result >= 0; }
inline bool Failed(HRESULT result) { return result < 0; }

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

bool operator==(const GUID& left, const GUID& right);
inline bool operator!=(const GUID& left, const GUID& right) { return !(left == right); }

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper-case hexadecimal digits.
std::string StringFromGuid(const GUID& guid);

extern const IID IID_IUnknown;
extern const IID IID_IDispatch;
extern const IID IID_IClassFactory;

// Interfaces are abstract classes whose virtual functions are the slots of the method table in
// declaration order. They have no virtual destructor, which would take slots of its own: objects
// end themselves in Release. Every slot, and every override of one, is declared TREVALIN_COMCALL:
// the build defines it as the calling convention components use on the target (empty where the
// platform has only one). Each interface names its id, InterfaceId(), and the interface it
// extends, BaseInterface (IUnknown extends none), so that platform/com_object.h can answer
// QueryInterface for it.
class IUnknown {
 public:
  static const IID& InterfaceId() { return IID_IUnknown; }

  virtual HRESULT TREVALIN_COMCALL QueryInterface(REFIID iid, void** object) = 0;  // slot 0
  virtual ULONG TREVALIN_COMCALL AddRef() = 0;                                       // slot 1
  virtual ULONG TREVALIN_COMCALL Release() = 0;                                      // slot 2

 protected:
  ~IUnknown() = default;
};

// Automation slots 3-6. Nothing here uses late binding; implementations may answer E_NOTIMPL.
class IDispatch : public IUnknown {
 public:
  using BaseInterface = IUnknown;
  static const IID& InterfaceId() { return IID_IDispatch; }

  virtual HRESULT TREVALIN_COMCALL GetTypeInfoCount(UINT* count) = 0;                     // slot 3
  virtual HRESULT TREVALIN_COMCALL GetTypeInfo(UINT index, LCID locale,
                                               void** typeInfo) = 0;                      // slot 4
  virtual HRESULT TREVALIN_COMCALL GetIDsOfNames(REFIID iid, OLECHAR** names, UINT count,
                                                 LCID locale, DISPID* ids) = 0;           // slot 5
  virtual HRESULT TREVALIN_COMCALL Invoke(DISPID member, REFIID iid, LCID locale, WORD flags,
                                          void* parameters, void* result, void* exceptionInfo,
                                          UINT* argumentError) = 0;                       // slot 6

 protected:
  ~IDispatch() = default;
};

class IClassFactory : public IUnknown {
 public:
  using BaseInterface = IUnknown;
  static const IID& InterfaceId() { return IID_IClassFactory; }

  virtual HRESULT TREVALIN_COMCALL CreateInstance(IUnknown* outer, REFIID iid,
                                                  void** object) = 0;  // slot 3
  virtual HRESULT TREVALIN_COMCALL LockServer(BOOL lock) = 0;          // slot 4

 protected:
  ~IClassFactory() = default;
};

// What an in-process server library exports under the name "DllGetClassObject".
using DllGetClassObjectFunction = HRESULT(TREVALIN_COMCALL*)(REFCLSID clsid, REFIID iid,
                                                           void** object);

// --- BSTR ---

// A copy of length code units (text may be null: the units are then zero).
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
// A copy of a zero-terminated text; null for a null text.
BSTR SysAllocString(const OLECHAR* text);
void SysFreeString(BSTR text);
// Overwrites the characters with zeros before freeing: for strings that held a secret.
void SysFreeStringSecure(BSTR text);
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);

// Wide text as a BSTR of UTF-16 code units; null when memory runs out. The conversion leaves no
// copy of the text behind, so it serves for secrets too.
BSTR BstrFromWide(const std::wstring& text);
// A BSTR's code units as wide text; a null BSTR is the empty text. No copy is left behind.
std::wstring WideFromBstr(BSTR text);

// Owns one BSTR and frees it when it ends; a secret one is zeroed first.
class UniqueBstr {
 public:
  enum class Contents { kPlain, kSecret };

  UniqueBstr() = default;
  explicit UniqueBstr(BSTR owned, Contents contents = Contents::kPlain)
      : text_(owned), contents_(contents) {}
  ~UniqueBstr() { Reset(); }
  UniqueBstr(const UniqueBstr&) = delete;
  UniqueBstr& operator=(const UniqueBstr&) = delete;
  UniqueBstr(UniqueBstr&& other) noexcept : text_(other.text_), contents_(other.contents_) {
    other.text_ = nullptr;
  }

  BSTR Get() const { return text_; }
  // For out arguments: frees the current string and hands out the place for a new one.
  BSTR* Receive() {
    Reset();
    return &text_;
  }
  void Reset();

 private:
  BSTR text_ = nullptr;
  Contents contents_ = Contents::kPlain;
};

// Holds one interface reference and releases it when it ends.
template <typename Interface>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() { Reset(); }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ComPtr(ComPtr&& other) noexcept : pointer_(other.pointer_) { other.pointer_ = nullptr; }
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      Reset();
      pointer_ = other.pointer_;
      other.pointer_ = nullptr;
    }
    return *this;
  }

  Interface* Get() const { return pointer_; }
  Interface* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }
  // For out arguments: releases the current reference and hands out the place for a new one.
  Interface** Receive() {
    Reset();
    return &pointer_;
  }
  void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }
  void Reset() {
    if (pointer_ != nullptr) {
      Interface* old = pointer_;
      pointer_ = nullptr;
      old->Release();
    }
  }

 private:
  Interface* pointer_ = nullptr;
};

// --- Apartments and creation ---

enum CoInit : DWORD { COINIT_MULTITHREADED = 0x0, COINIT_APARTMENTTHREADED = 0x2 };
enum ClassContext : DWORD {
  CLSCTX_INPROC_SERVER = 0x1,
  CLSCTX_INPROC_HANDLER = 0x2,
  CLSCTX_LOCAL_SERVER = 0x4,
  CLSCTX_REMOTE_SERVER = 0x10,
  CLSCTX_ALL = 0x17,
};

// Enters the calling thread into an apartment: S_OK the first time, S_FALSE when it already is
// in one of the same kind, RPC_E_CHANGED_MODE when it is in the other kind. Every successful call
// is balanced by one CoUninitialize.
HRESULT CoInitializeEx(void* reserved, DWORD coInit);
// A single-threaded apartment.
HRESULT CoInitialize(void* reserved);
void CoUninitialize();

// Creates an object of a registered in-process class. Results beside those of the class:
// E_POINTER, CO_E_NOTINITIALIZED, REGDB_E_CLASSNOTREG (no registration, or no in-process
// server in the context), CO_E_DLLNOTFOUND, CO_E_ERRORINDLL. Libraries stay loaded.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD classContext, REFIID iid,
                         void** object);

// --- The registry of classes ---
// One file per class in the registry folder, named after the class id (StringFromGuid), whose
// first line is the absolute path of the shared library that serves the class.

// The value of VARNEX_COM_REGISTRY when set and not empty, else "/etc/varnex/com".
std::string ComRegistryFolder();
// Records libraryPath (made absolute) for the class in the registry folder, creating the folder
// when needed; the entry is replaced atomically. Answers false with a reason on failure.
bool RegisterInprocServer(REFCLSID clsid, const std::string& libraryPath, std::string& error);
// Removes the class's entry; no entry is no error.
bool UnregisterInprocServer(REFCLSID clsid, std::string& error);

}  // namespace platform
