/*
 * Implements the platform's COM functions on POSIX: BSTRs on the C heap, a per-thread apartment
 * count, and class creation from a folder of entry files. Each entry is named by the class's text
 * form and holds the absolute path of the library that serves it. CoCreateInstance needs
 * CoInitializeEx first on the same thread. It then reads the entry, loads the library with dlopen,
 * asks its DllGetClassObject for a class factory and has the factory make the object.
 * RegisterInprocServer and UnregisterInprocServer write and remove those entries.
 */
#include <dlfcn.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>

#include "platform/com.h"
#include "platform/file_join.h"

namespace platform {

// BSTRs here are blocks of the C heap: the length prefix sits right before the characters.
namespace {

using BstrPrefix = std::uint32_t;
// The largest length whose prefix, characters and terminator still fit the 32-bit prefix's range:
// with 16-bit characters, (4294967295 - 4) / 2 - 1 = 2147483644 units, or 4294967288 bytes of
// text.
constexpr UINT kMaxBstrLength =
    (std::numeric_limits<BstrPrefix>::max() - sizeof(BstrPrefix)) / sizeof(OLECHAR) - 1;

// Steps back over the prefix to the start of the malloc block, which is the pointer free needs.
unsigned char* Allocation(BSTR text) {
  return reinterpret_cast<unsigned char*>(text) - sizeof(BstrPrefix);
}

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  if (length > kMaxBstrLength) return nullptr;
  // The prefix stores bytes, not units: 3 units make 6.
  const BstrPrefix bytes = length * sizeof(OLECHAR);
  auto* block = static_cast<unsigned char*>(
      std::malloc(sizeof(BstrPrefix) + bytes + sizeof(OLECHAR)));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &bytes, sizeof bytes);
  auto* characters = reinterpret_cast<BSTR>(block + sizeof(BstrPrefix));
  if (text != nullptr) {
    std::memcpy(characters, text, bytes);
  } else {
    std::memset(characters, 0, bytes);
  }
  // The terminator sits past the counted bytes. Embedded zeros therefore keep their length, and
  // the text can still be read as zero-terminated.
  characters[length] = u'\0';
  return characters;
}

BSTR SysAllocString(const OLECHAR* text) {
  if (text == nullptr) return nullptr;
  UINT length = 0;
  while (text[length] != u'\0') ++length;
  return SysAllocStringLen(text, length);
}

void SysFreeString(BSTR text) {
  if (text != nullptr) std::free(Allocation(text));
}

UINT SysStringByteLen(BSTR text) {
  if (text == nullptr) return 0;
  BstrPrefix bytes;
  std::memcpy(&bytes, Allocation(text), sizeof bytes);
  return bytes;
}

// A null string gives 0 through SysStringByteLen.
UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

namespace {

constexpr char kRegistryVariable[] = "VARNEX_COM_REGISTRY";
constexpr char kDefaultRegistry[] = "/etc/varnex/com";

struct Apartment {
  unsigned entries = 0;
  DWORD kind = COINIT_APARTMENTTHREADED;
};
// Each thread has its own count of entries and its own apartment kind.
thread_local Apartment apartment;

std::string EntryPath(REFCLSID clsid) { return ComRegistryFolder() + "/" + StringFromGuid(clsid); }

// The library path registered for the class, or empty when there is none.
std::string RegisteredLibrary(REFCLSID clsid) {
  std::ifstream entry(EntryPath(clsid));
  std::string line;
  // A missing or empty entry file reads as unregistered.
  if (!entry || !std::getline(entry, line)) return std::string();
  // Only trailing carriage returns, spaces and tabs are cut, so they never become part of the file
  // name given to dlopen.
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
    line.pop_back();
  }
  return line;
}

HRESULT GetClassFactory(REFCLSID clsid, IClassFactory** factory) {
  const std::string library = RegisteredLibrary(clsid);
  if (library.empty()) return REGDB_E_CLASSNOTREG;
  // Loaded libraries are never unloaded: objects and factories may outlive any one caller.
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  // RTLD_NOW resolves every symbol while loading, so a library with unresolved symbols fails here
  // rather than later in a call.
  if (handle == nullptr) return CO_E_DLLNOTFOUND;
  auto getClassObject =
      reinterpret_cast<DllGetClassObjectFunction>(dlsym(handle, "DllGetClassObject"));
  if (getClassObject == nullptr) return CO_E_ERRORINDLL;
  return getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(factory));
}

// Reads errno when called, so it must follow the failed call with nothing in between.
std::string ErrnoText(const std::string& what, const std::string& path) {
  return what + " \"" + path + "\": " + std::strerror(errno);
}

}  // namespace

HRESULT CoInitializeEx(void* reserved, DWORD coInit) {
  if (reserved != nullptr) return E_INVALIDARG;
  if (coInit != COINIT_APARTMENTTHREADED && coInit != COINIT_MULTITHREADED) return E_INVALIDARG;
  // A nested entry must ask for the kind of the first. A match only adds to the count and answers
  // S_FALSE.
  if (apartment.entries > 0) {
    if (apartment.kind != coInit) return RPC_E_CHANGED_MODE;
    ++apartment.entries;
    return S_FALSE;
  }
  apartment.kind = coInit;
  apartment.entries = 1;
  return S_OK;
}

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  // Extra calls at zero are ignored, so the count never wraps.
  if (apartment.entries > 0) --apartment.entries;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD classContext, REFIID iid,
                         void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // *object is already null here, so every failure below leaves the caller's pointer null.
  if (apartment.entries == 0) return CO_E_NOTINITIALIZED;
  if ((classContext & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
  IClassFactory* factory = nullptr;
  HRESULT result = GetClassFactory(clsid, &factory);
  if (Failed(result)) return result;
  if (factory == nullptr) return E_UNEXPECTED;
  result = factory->CreateInstance(outer, iid, object);
  // The factory's reference is dropped whether or not creation worked.
  factory->Release();
  // A failing factory may have written to *object, so it is reset.
  if (Failed(result)) *object = nullptr;
  return result;
}

std::string ComRegistryFolder() {
  const char* folder = std::getenv(kRegistryVariable);
  // An empty setting counts as unset.
  if (folder != nullptr && *folder != '\0') return folder;
  return kDefaultRegistry;
}

bool RegisterInprocServer(REFCLSID clsid, const std::string& libraryPath, std::string& error) {
  namespace fs = boost::filesystem;
  boost::system::error_code code;
  const fs::path library = fs::absolute(libraryPath, code);
  if (code || libraryPath.empty()) {
    error = "Cannot make the library path \"" + libraryPath + "\" absolute";
    return false;
  }
  // lexically_normal drops "." parts: lib/./server.so, resolved from /w, becomes /w/lib/server.so.
  const std::string line = library.lexically_normal().string();
  // The reader keeps only the first line, so a break would cut the path.
  if (line.find_first_of("\r\n") != std::string::npos) {
    error = "The library path \"" + libraryPath + "\" holds a line break";
    return false;
  }
  const std::string folder = ComRegistryFolder();
  fs::create_directories(folder, code);
  if (code) {
    error = "Cannot create the registry folder \"" + folder + "\": " + code.message();
    return false;
  }
  return ReplaceFileAtomically(EntryPath(clsid), line + "\n", FileReaders::kEveryone, error);
}

bool UnregisterInprocServer(REFCLSID clsid, std::string& error) {
  const std::string entry = EntryPath(clsid);
  // A missing entry counts as removed, so unregistering twice succeeds.
  if (unlink(entry.c_str()) != 0 && errno != ENOENT) {
    error = ErrnoText("Cannot remove", entry);
    return false;
  }
  return true;
}

}  // namespace platform
