/*
 * Tests CVFLConfig in two ways. VflConfigTest creates objects directly through CreateVflConfig on
 * a file in a scratch folder. RegisteredVflConfigTest registers the built library with
 * RunRegistration and creates objects by class id, with environment overrides pointing both the
 * registry folder and the store file into the same scratch folder. The cases cover pending versus
 * committed values, the rule linking path and default servers, argument checks, object lifetime,
 * failed commits and the registration exit codes.
 */
#include "updater/vfl_config_component.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>
#include <sstream>

#include "testkit/environment_override.h"
#include "testkit/run_program.h"
#include "testkit/scratch_folder.h"
#include "updater/location_store.h"
#include "updater/registration.h"
#include "updater/vfl_config.h"

namespace updater {
namespace {

using platform::ComPtr;
using platform::HRESULT;
using platform::S_OK;
using platform::UniqueBstr;
using testing::HasSubstr;

struct Bstr {
  // Owns a BSTR made from wide text; as a temporary argument it is freed once the call it was
  // passed to returns.
  explicit Bstr(const std::wstring& text) : holder(platform::BstrFromWide(text)) {}
  UniqueBstr holder;
  operator BSTR() const { return holder.Get(); }
};

class VflConfigTest : public testing::Test {
 protected:
  ComPtr<IVFLConfig> NewConfig() {
    ComPtr<IVFLConfig> config;
    // No registry is involved, so these objects store at whatever path_ holds at this moment.
    EXPECT_EQ(CreateVflConfig(path_, IID_IVFLConfig, config.ReceiveVoid()), S_OK);
    return config;
  }
  static ComPtr<IVFLAddress> AddressOf(IVFLConfig* config, LONG location) {
    ComPtr<platform::IDispatch> object;
    ComPtr<IVFLAddress> address;
    EXPECT_EQ(config->GetAddress(location, object.Receive()), S_OK);
    EXPECT_EQ(object->QueryInterface(IID_IVFLAddress, address.ReceiveVoid()), S_OK);
    return address;
  }
  static std::wstring PathOf(IVFLAddress* address) {
    UniqueBstr path;
    EXPECT_EQ(address->GetPath(path.Receive()), S_OK);
    return platform::WideFromBstr(path.Get());
  }

  testkit::ScratchFolder folder_;
  // Initialised after folder_ because it is declared after it; a test may reassign it before
  // calling NewConfig.
  std::string path_ = folder_ / "updater.ini";
};

TEST_F(VflConfigTest, ValuesApplyOnlyOnCommit) {
  ComPtr<IVFLConfig> writer = NewConfig();
  ComPtr<IVFLAddress> address = AddressOf(writer.Get(), kSecondaryLocation);
  EXPECT_EQ(address->PutPath(Bstr(L"http://server/vfl")), S_OK);
  EXPECT_EQ(address->PutPort(8080), S_OK);
  EXPECT_EQ(address->PutUser(Bstr(L"admin")), S_OK);
  EXPECT_EQ(address->PutPassword(Bstr(L"pass word")), S_OK);
  EXPECT_EQ(PathOf(address.Get()), L"http://server/vfl");  // pending values show to their writer

  ComPtr<IVFLConfig> reader = NewConfig();
  ComPtr<IVFLAddress> stored = AddressOf(reader.Get(), kSecondaryLocation);
  // A second configuration on the same file sees neither the writer's pending values nor a file,
  // since nothing is written before Commit.
  EXPECT_EQ(PathOf(stored.Get()), L"");
  EXPECT_FALSE(boost::filesystem::exists(path_));

  UniqueBstr outcome;
  EXPECT_EQ(writer->Commit(outcome.Receive()), S_OK);
  EXPECT_EQ(outcome.Get(), nullptr);
  // The reader's address was obtained before Commit, yet it now shows the new values because each
  // getter reloads the file.
  EXPECT_EQ(PathOf(stored.Get()), L"http://server/vfl");
  LONG port = 0;
  EXPECT_EQ(stored->GetPort(&port), S_OK);
  EXPECT_EQ(port, 8080);
  VARIANT_BOOL hasPassword = platform::VARIANT_FALSE;
  EXPECT_EQ(stored->GetHasPassword(&hasPassword), S_OK);
  EXPECT_EQ(hasPassword, platform::VARIANT_TRUE);
  // Commit wrote both locations, but the primary one had no changes and stays empty.
  EXPECT_EQ(PathOf(AddressOf(reader.Get(), kPrimaryLocation).Get()), L"");

  UpdateLocations locations;
  std::string error;
  ASSERT_TRUE(LocationStore(path_).Load(locations, error)) << error;
  // Reading the file back directly shows the password reached the store exactly as given.
  EXPECT_EQ(locations[1].password.Text(), L"pass word");
}

TEST_F(VflConfigTest, PathAndDefaultServersExcludeEachOther) {
  ComPtr<IVFLConfig> config = NewConfig();
  ComPtr<IVFLAddress> address = AddressOf(config.Get(), kSecondaryLocation);
  VARIANT_BOOL useDefault = platform::VARIANT_FALSE;
  EXPECT_EQ(address->PutUseDefaultSource(platform::VARIANT_TRUE), S_OK);
  EXPECT_EQ(address->GetUseDefaultSource(&useDefault), S_OK);
  EXPECT_EQ(useDefault, platform::VARIANT_TRUE);
  EXPECT_EQ(address->PutPath(Bstr(L"\\\\server\\share")), S_OK);
  EXPECT_EQ(address->GetUseDefaultSource(&useDefault), S_OK);
  EXPECT_EQ(useDefault, platform::VARIANT_FALSE);
}

TEST_F(VflConfigTest, BadArgumentsAreRefused) {
  ComPtr<IVFLConfig> config = NewConfig();
  // Starts non-null, pointing at itself, so the check below proves GetAddress clears it before
  // refusing.
  platform::IDispatch* object = reinterpret_cast<platform::IDispatch*>(&object);
  EXPECT_EQ(config->GetAddress(2, &object), platform::E_INVALIDARG);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(config->GetAddress(-1, &object), platform::E_INVALIDARG);
  EXPECT_EQ(config->Commit(nullptr), platform::E_POINTER);
  ComPtr<IVFLAddress> address = AddressOf(config.Get(), kPrimaryLocation);
  EXPECT_EQ(address->PutPort(-1), platform::E_INVALIDARG);
  EXPECT_EQ(address->PutPort(65536), platform::E_INVALIDARG);
  EXPECT_EQ(address->PutPort(65535), S_OK);
  void* other = nullptr;
  // The address object answers only for its own interface, not for the configuration's.
  EXPECT_EQ(address->QueryInterface(IID_IVFLConfig, &other), platform::E_NOINTERFACE);
  EXPECT_EQ(CreateVflConfig(path_, IID_IVFLAddress, &other), platform::E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
}

TEST_F(VflConfigTest, AddressKeepsItsConfigurationAlive) {
  ComPtr<IVFLAddress> address;
  {
    ComPtr<IVFLConfig> config = NewConfig();
    address = AddressOf(config.Get(), kPrimaryLocation);
  }
  // The test's configuration pointer is gone, yet the address still works because it holds its own
  // reference.
  EXPECT_EQ(address->PutUser(Bstr(L"late")), S_OK);
  UniqueBstr user;
  EXPECT_EQ(address->GetUser(user.Receive()), S_OK);
  EXPECT_EQ(platform::WideFromBstr(user.Get()), L"late");
}

TEST_F(VflConfigTest, CommitThatCannotWriteSaysWhyAndKeepsTheFile) {
  // A regular file named blocker makes blocker/updater.ini impossible to create, so Store must
  // fail.
  testkit::WriteBytes(folder_ / "blocker", "");
  path_ = folder_ / "blocker/updater.ini";
  ComPtr<IVFLConfig> config = NewConfig();
  EXPECT_EQ(AddressOf(config.Get(), kPrimaryLocation)->PutUser(Bstr(L"u")), S_OK);
  UniqueBstr outcome;
  EXPECT_EQ(config->Commit(outcome.Receive()), platform::S_FALSE);
  const std::wstring text = platform::WideFromBstr(outcome.Get());
  EXPECT_THAT(text, HasSubstr(L"The update locations could not be stored"));
  // The reason includes the blocked path.
  EXPECT_THAT(text, HasSubstr(L"blocker"));

  path_ = folder_ / "updater.ini";
  testkit::WriteBytes(path_, "[primary]\nport=x\n");
  ComPtr<IVFLConfig> second = NewConfig();
  // With no pending changes at all, Commit still fails because the existing file holds a
  // non-numeric port. The reason names that key in quotes.
  EXPECT_EQ(second->Commit(outcome.Receive()), platform::S_FALSE);
  EXPECT_THAT(platform::WideFromBstr(outcome.Get()), HasSubstr(L"\"port\""));
  // The failed commit left the file exactly as it was, byte for byte.
  EXPECT_EQ(testkit::ReadBytes(path_), "[primary]\nport=x\n");
}

// The component as callers get it: registered in a class registry and created by its class id.
class RegisteredVflConfigTest : public VflConfigTest {
 protected:
  void SetUp() override { ASSERT_EQ(platform::CoInitialize(nullptr), S_OK); }
  void TearDown() override { platform::CoUninitialize(); }
  // These members are built after the base class's members, so they see folder_ and path_ already
  // set, and they stay in place for the whole test.
  const testkit::EnvironmentOverride registry_{"VARNEX_COM_REGISTRY", folder_ / "registry"};
  const testkit::EnvironmentOverride config_{"VARNEX_UPDATER_CONFIG", path_};

  int Register(const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    const int exitCode = RunRegistration(arguments, out, err);
    // Both streams are joined into one text, so a check need not know which stream a message went
    // to.
    messages_ = out.str() + err.str();
    return exitCode;
  }

  std::string module_ = testkit::ProgramPath("vfl_config.so");
  std::string messages_;
};

TEST_F(RegisteredVflConfigTest, CreatedByClassIdItStoresInTheConfiguredFile) {
  ASSERT_EQ(Register({module_}), 0) << messages_;
  ComPtr<IVFLConfig> config;
  // Created by class id, this object stores wherever VARNEX_UPDATER_CONFIG points, as the load of
  // path_ below confirms.
  ASSERT_EQ(platform::CoCreateInstance(CLSID_VFLConfig, nullptr, platform::CLSCTX_ALL,
                                       IID_IVFLConfig, config.ReceiveVoid()),
            S_OK);
  EXPECT_EQ(AddressOf(config.Get(), kSecondaryLocation)
                ->PutUseDefaultSource(platform::VARIANT_TRUE),
            S_OK);
  UniqueBstr outcome;
  EXPECT_EQ(config->Commit(outcome.Receive()), S_OK);
  UpdateLocations locations;
  std::string error;
  ASSERT_TRUE(LocationStore(path_).Load(locations, error)) << error;
  EXPECT_TRUE(locations[1].useDefaultSource);

  void* object = nullptr;
  // An outer object makes creation fail with the no-aggregation result, and object stays null.
  EXPECT_EQ(platform::CoCreateInstance(CLSID_VFLConfig, config.Get(), platform::CLSCTX_ALL,
                                       IID_IVFLConfig, &object),
            platform::CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
}

TEST_F(RegisteredVflConfigTest, RegistrationAndItsUndoing) {
  // No argument gives the usage code 2. A missing library gives 1 and returns before any registry
  // call.
  EXPECT_EQ(Register({}), 2);
  EXPECT_THAT(messages_, HasSubstr("Usage: register_vfl_config"));
  EXPECT_EQ(Register({folder_ / "missing.so"}), 1);
  EXPECT_THAT(messages_, HasSubstr("does not exist"));

  ASSERT_EQ(Register({module_}), 0) << messages_;
  EXPECT_THAT(messages_, HasSubstr(platform::StringFromGuid(CLSID_VFLConfig)));
  // After unregistering, creation by class id no longer finds the class.
  ASSERT_EQ(Register({"--unregister"}), 0) << messages_;
  void* object = nullptr;
  EXPECT_EQ(platform::CoCreateInstance(CLSID_VFLConfig, nullptr, platform::CLSCTX_ALL,
                                       IID_IVFLConfig, &object),
            platform::REGDB_E_CLASSNOTREG);
}

}  // namespace
}  // namespace updater
