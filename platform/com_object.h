// IUnknown written once for the classes of the COM-like layer: a class lists the interfaces it
// implements and ComObject answers QueryInterface for them and counts its references;
// StaticComObject serves objects that live as long as their library, such as class objects.
#pragma once

#include <atomic>
#include <type_traits>

#include "platform/com.h"

namespace platform {

namespace com_object_detail {

// The place in `object` that answers iid: Interface itself or an interface it extends.
template <typename Interface>
void* Find(Interface* object, REFIID iid) {
  if (iid == Interface::InterfaceId()) return object;
  if constexpr (std::is_same_v<Interface, IUnknown>) {
    return nullptr;
  } else {
    return Find<typename Interface::BaseInterface>(object, iid);
  }
}

enum class Lifetime {
  kCounted,  // the object lives on the heap; the last Release deletes it
  kStatic,   // the object lives as long as its library: AddRef and Release answer 1
};

template <Lifetime lifetime, typename... Interfaces>
class Implementation : public Interfaces... {
  static_assert(sizeof...(Interfaces) > 0, "an object implements at least one interface");

 public:
  Implementation(const Implementation&) = delete;
  Implementation& operator=(const Implementation&) = delete;

  // An interface that an object lists, or one that a listed one extends. Interfaces shared by
  // several listed ones (IUnknown always) come from the first, so the object has one identity.
  HRESULT TREVALIN_COMCALL QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    void* found = nullptr;
    static_cast<void>((((found = Find<Interfaces>(this, iid)) != nullptr) || ...));  // first wins
    *object = found;
    if (found == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG TREVALIN_COMCALL AddRef() override {
    if constexpr (lifetime == Lifetime::kStatic) {
      return 1;
    } else {
      return ++references_;
    }
  }
  ULONG TREVALIN_COMCALL Release() override {
    if constexpr (lifetime == Lifetime::kStatic) {
      return 1;
    } else {
      const ULONG left = --references_;
      if (left == 0) delete this;
      return left;
    }
  }

 protected:
  Implementation() = default;
  // Virtual, so that Release ends the whole object; its slots follow those of the interfaces.
  virtual ~Implementation() = default;

 private:
  std::atomic<ULONG> references_{1};
};

}  // namespace com_object_detail

// Derive from ComObject<IOne, ITwo, ...> and implement the interfaces' own operations. Objects
// start with one reference, held by their creator: create with new, hand out with
// QueryInterface, then Release the creator's reference.
template <typename... Interfaces>
using ComObject =
    com_object_detail::Implementation<com_object_detail::Lifetime::kCounted, Interfaces...>;

// For static objects: one per process, never deleted.
template <typename... Interfaces>
using StaticComObject =
    com_object_detail::Implementation<com_object_detail::Lifetime::kStatic, Interfaces...>;

// Fills the automation slots (those of IDispatch) for classes that offer no late binding:
// class Thing final : public NoAutomation<ComObject<IThing>>.
template <typename Object>
class NoAutomation : public Object {
 public:
  HRESULT TREVALIN_COMCALL GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT TREVALIN_COMCALL GetTypeInfo(UINT, LCID, void** typeInfo) override {
    if (typeInfo != nullptr) *typeInfo = nullptr;
    return E_NOTIMPL;
  }
  HRESULT TREVALIN_COMCALL GetIDsOfNames(REFIID, OLECHAR**, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT TREVALIN_COMCALL Invoke(DISPID, REFIID, LCID, WORD, void*, void*, void*, UINT*) override {
    return E_NOTIMPL;
  }

 protected:
  ~NoAutomation() override = default;
};

}  // namespace platform
