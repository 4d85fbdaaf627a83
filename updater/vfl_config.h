// The updater's configuration component as its callers see it: the class id of CVFLConfig and its
// two interfaces, the configuration interface and the address interface of one update location.
#pragma once

#include "platform/com.h"

namespace updater {

using platform::BSTR;
using platform::HRESULT;
using platform::LONG;
using platform::VARIANT_BOOL;

inline constexpr platform::CLSID CLSID_VFLConfig = {
    0x64BDD12B, 0x385B, 0x43A0, {0xBC, 0x18, 0x1C, 0xC8, 0x57, 0xAE, 0x7E, 0x85}};
inline constexpr platform::IID IID_IVFLConfig = {
    0x0C64EFA0, 0xC98F, 0x4C3C, {0xBF, 0x6E, 0x3E, 0x0F, 0x72, 0xA3, 0x7E, 0xA8}};
inline constexpr platform::IID IID_IVFLAddress = {
    0xE60A4828, 0xBDC6, 0x400B, {0xBC, 0x31, 0xE0, 0xD8, 0xF3, 0x00, 0xB2, 0x87}};

constexpr LONG kPrimaryLocation = 0;
constexpr LONG kSecondaryLocation = 1;

// The configuration interface. Changes made through the address objects are pending until
// Commit stores them.
class IVFLConfig : public platform::IDispatch {
 public:
  using BaseInterface = platform::IDispatch;
  static const platform::IID& InterfaceId() { return IID_IVFLConfig; }

  // The location's address object (0 primary, 1 secondary); E_INVALIDARG for other indexes.
  virtual HRESULT TREVALIN_COMCALL GetAddress(LONG location,
                                              platform::IDispatch** address) = 0;  // slot 7
  virtual HRESULT TREVALIN_COMCALL GetLocationCount(LONG* count) = 0;              // slot 8
  // Where the component keeps the configuration.
  virtual HRESULT TREVALIN_COMCALL GetStorePath(BSTR* path) = 0;  // slot 9
  // Stores the pending changes. S_OK when stored; S_FALSE with a text saying why when they could
  // not be stored (they stay pending). The text may be null; the caller frees it.
  virtual HRESULT TREVALIN_COMCALL Commit(BSTR* outcome) = 0;  // slot 10

 protected:
  ~IVFLConfig() = default;
};

// The address interface of one update location. Getters answer the value including pending
// changes; the caller frees returned strings.
class IVFLAddress : public platform::IDispatch {
 public:
  using BaseInterface = platform::IDispatch;
  static const platform::IID& InterfaceId() { return IID_IVFLAddress; }

  virtual HRESULT TREVALIN_COMCALL GetUser(BSTR* user) = 0;  // slot 7
  virtual HRESULT TREVALIN_COMCALL PutUser(BSTR user) = 0;    // slot 8
  // Whether a password is set; the password itself is never handed out.
  virtual HRESULT TREVALIN_COMCALL GetHasPassword(VARIANT_BOOL* hasPassword) = 0;  // slot 9
  virtual HRESULT TREVALIN_COMCALL PutPassword(BSTR password) = 0;                 // slot 10
  virtual HRESULT TREVALIN_COMCALL GetPath(BSTR* path) = 0;                        // slot 11
  // A path makes the location name its own source: it clears the default-servers flag.
  virtual HRESULT TREVALIN_COMCALL PutPath(BSTR path) = 0;   // slot 12
  virtual HRESULT TREVALIN_COMCALL GetPort(LONG* port) = 0;  // slot 13
  // 0 (the scheme's own port) to 65535; E_INVALIDARG otherwise.
  virtual HRESULT TREVALIN_COMCALL PutPort(LONG port) = 0;  // slot 14
  virtual HRESULT TREVALIN_COMCALL GetUseDefaultSource(
      VARIANT_BOOL* useDefaultSource) = 0;  // slot 15
  // VARIANT_TRUE: the location is the maker's own default update servers.
  virtual HRESULT TREVALIN_COMCALL PutUseDefaultSource(
      VARIANT_BOOL useDefaultSource) = 0;  // slot 16

 protected:
  ~IVFLAddress() = default;
};

}  // namespace updater
