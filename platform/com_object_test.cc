/*
 * Exercises com_object.h on one object with two interfaces and on one static class object. The
 * counted test walks QueryInterface across both method tables, checks that IUnknown answers with a
 * single address, counts the reference each answer adds, and releases them one by one until the
 * destructor runs through the second table. The static test checks that AddRef and Release keep
 * answering 1.
 */
#include "platform/com_object.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// Identifiers of the test's own, for interfaces that exist only here.
const IID IID_ICounter = {0x5A0C1E01, 0x7B2D, 0x4E3F,
                          {0x90, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07}};
const IID IID_ILabel = {0x5A0C1E02, 0x7B2D, 0x4E3F,
                        {0x90, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07}};

class ICounter : public IUnknown {
 public:
  using BaseInterface = IUnknown;
  static const IID& InterfaceId() { return IID_ICounter; }
  virtual int TREVALIN_COMCALL Count() = 0;

 protected:
  ~ICounter() = default;
};

// Extends IDispatch, so a query for IID_IDispatch is answered through ILabel's BaseInterface
// chain, and NoAutomation has to fill those slots.
class ILabel : public IDispatch {
 public:
  using BaseInterface = IDispatch;
  static const IID& InterfaceId() { return IID_ILabel; }
  virtual int TREVALIN_COMCALL Label() = 0;

 protected:
  ~ILabel() = default;
};

// Two interfaces, so that each has a method table of its own in the object; the answers of the
// two operations tell which table a pointer reaches.
class Both final : public NoAutomation<ComObject<ILabel, ICounter>> {
 public:
  explicit Both(int& alive) : alive_(alive) { ++alive_; }
  int TREVALIN_COMCALL Count() override { return 1; }
  int TREVALIN_COMCALL Label() override { return 2; }

 private:
  // Private, so only the last Release can end the object; the decrement lets the test see when
  // that happens.
  ~Both() override { --alive_; }
  int& alive_;
};

class Factory final : public StaticComObject<IClassFactory> {
 public:
  HRESULT TREVALIN_COMCALL CreateInstance(IUnknown*, REFIID, void**) override { return E_FAIL; }
  HRESULT TREVALIN_COMCALL LockServer(BOOL) override { return S_OK; }
};

// The out value starts as its own address, so a call that never writes it shows up as a wrong
// pointer rather than as a null.
void* Query(IUnknown* object, REFIID iid) {
  void* answer = &answer;
  EXPECT_EQ(object->QueryInterface(iid, &answer), S_OK);
  return answer;
}

TEST(ComObjectTest, AnswersEveryListedInterfaceAndTheOnesTheyExtend) {
  int alive = 0;
  auto* object = new Both(alive);
  // Both has two IUnknown bases, and the cast picks ILabel's to call through.
  ICounter* counter = static_cast<ICounter*>(Query(static_cast<ILabel*>(object), IID_ICounter));
  EXPECT_EQ(counter->Count(), 1);
  auto* label = static_cast<ILabel*>(Query(counter, IID_ILabel));
  EXPECT_EQ(label->Label(), 2);
  auto* dispatch = static_cast<IDispatch*>(Query(counter, IID_IDispatch));
  UINT typeInfos = 7;
  EXPECT_EQ(dispatch->GetTypeInfoCount(&typeInfos), S_OK);
  EXPECT_EQ(typeInfos, 0u);
  // One identity, whichever interface is asked.
  IUnknown* identity = static_cast<IUnknown*>(Query(counter, IID_IUnknown));
  EXPECT_EQ(Query(label, IID_IUnknown), identity);
  // The query just above raised the count to six. This Release drops that reference, which leaves
  // the creator's and the four kept answers.
  EXPECT_EQ(identity->Release(), 5u);  // the creator's and the four answers'

  void* none = &none;
  EXPECT_EQ(counter->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(counter->QueryInterface(IID_ILabel, nullptr), E_POINTER);

  for (IUnknown* reference : {static_cast<IUnknown*>(static_cast<ILabel*>(object)),
                              static_cast<IUnknown*>(label), static_cast<IUnknown*>(dispatch),
                              identity, static_cast<IUnknown*>(counter)}) {
    EXPECT_EQ(alive, 1);
    reference->Release();
  }
  EXPECT_EQ(alive, 0);  // the last release, through the second interface's table, ended it
}

TEST(ComObjectTest, StaticObjectsAnswerWithoutEverEnding) {
  // Static storage, as StaticComObject expects, since its Release never deletes.
  static Factory factory;
  auto* object = static_cast<IClassFactory*>(Query(&factory, IID_IClassFactory));
  EXPECT_EQ(object, &factory);
  EXPECT_EQ(Query(object, IID_IUnknown), static_cast<IUnknown*>(&factory));
  EXPECT_EQ(object->Release(), 1u);
  EXPECT_EQ(object->Release(), 1u);  // a counting object would be deleted by now
  EXPECT_EQ(object->AddRef(), 1u);
  EXPECT_EQ(object->LockServer(1), S_OK);
}

}  // namespace
}  // namespace platform
