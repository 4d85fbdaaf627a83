#include "updater/vfl_config.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace updater {
namespace {

// The method-table slot of a virtual function. Callers reach operations by slot only, so an
// operation moved or added in between breaks every caller built against the fixed layout. In
// the Itanium C++ ABI a pointer to a virtual member holds one plus the slot's byte offset.
template <typename Member>
std::size_t Slot(Member member) {
  static_assert(sizeof(Member) == 2 * sizeof(std::uintptr_t));
  std::uintptr_t value = 0;
  std::memcpy(&value, &member, sizeof value);
  return (value - 1) / sizeof(void*);
}

TEST(VflConfigLayoutTest, OperationsSitInTheirSlots) {
  EXPECT_EQ(Slot(&IVFLConfig::QueryInterface), 0u);
  EXPECT_EQ(Slot(&IVFLConfig::AddRef), 1u);
  EXPECT_EQ(Slot(&IVFLConfig::Release), 2u);
  EXPECT_EQ(Slot(&IVFLConfig::GetTypeInfoCount), 3u);
  EXPECT_EQ(Slot(&IVFLConfig::Invoke), 6u);
  EXPECT_EQ(Slot(&IVFLConfig::GetAddress), 7u);
  EXPECT_EQ(Slot(&IVFLConfig::Commit), 10u);

  EXPECT_EQ(Slot(&IVFLAddress::Release), 2u);
  EXPECT_EQ(Slot(&IVFLAddress::Invoke), 6u);
  EXPECT_EQ(Slot(&IVFLAddress::PutUser), 8u);
  EXPECT_EQ(Slot(&IVFLAddress::PutPassword), 10u);
  EXPECT_EQ(Slot(&IVFLAddress::PutPath), 12u);
  EXPECT_EQ(Slot(&IVFLAddress::PutPort), 14u);
  EXPECT_EQ(Slot(&IVFLAddress::PutUseDefaultSource), 16u);

  EXPECT_EQ(Slot(&platform::IClassFactory::CreateInstance), 3u);
}

}  // namespace
}  // namespace updater
