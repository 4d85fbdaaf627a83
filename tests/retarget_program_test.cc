// The built retarget program against the registered updater component, and against the scripted
// component loaded the same way.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/filesystem/operations.hpp>
#include <fstream>

#include "obfuscation/obscurity/obfuscation.h"
#include "testkit/run_program.h"
#include "testkit/scratch_folder.h"

namespace {

using testing::HasSubstr;
using testkit::ProgramPath;
using testkit::ProgramResult;
using testkit::RunProgram;

constexpr char kSuccessLine[] = "The configuration was updated successfully.\n";

// Each test gets its own scratch folder, which holds the component registry and the updater
// configuration file. Every program the test runs receives both through the environment.
class RetargetProgramTest : public testing::Test {
 protected:
  // Registration must run under the same environment as the later runs, so that its entry lands in
  // this test's registry folder.
  void Register(const std::string& module) {
    const ProgramResult result =
        RunProgram("register_vfl_config", {ProgramPath(module)}, "", Environment());
    // A failed registration stops the test, since every later run would then fail for that reason
    // alone.
    ASSERT_EQ(result.exitCode, 0) << result.err;
  }

  std::map<std::string, std::string> Environment() const {
    // The script variables in extra_ come first, and the fixed entries then overwrite any key they
    // share.
    std::map<std::string, std::string> environment = extra_;
    environment["VARNEX_COM_REGISTRY"] = folder_ / "registry";
    environment["VARNEX_UPDATER_CONFIG"] = config_;
    environment["LC_ALL"] = "C.UTF-8";
    return environment;
  }

  ProgramResult Retarget(const std::vector<std::string>& arguments) {
    ProgramResult result = RunProgram("retarget", arguments, "", Environment());
    EXPECT_EQ(result.err, "");  // the sanitizers' reports land here
    return result;
  }

  boost::property_tree::ptree StoredConfiguration() const {
    boost::property_tree::ptree tree;
    std::ifstream file(config_);
    boost::property_tree::read_ini(file, tree);
    return tree;
  }

  // Produces the password text the program expects as its third argument.
  static std::string Obscured(const std::wstring& password) {
    std::string text;
    Obscurity::Obfuscation().Obscure(password, text);
    return text;
  }

  testkit::ScratchFolder folder_;
  std::string config_ = folder_ / "updater/updater.ini";
  std::map<std::string, std::string> extra_;
};

TEST_F(RetargetProgramTest, WritesBothLocationsIntoTheUpdaterConfiguration) {
  Register("vfl_config.so");
  const std::wstring password = L"Pa\u00df w\u00f6rd!";  // obscured as the packaging side does
  ProgramResult result =
      Retarget({"http://updates.example:8080/vfl", "j\xc3\xbcrgen", Obscured(password)});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, kSuccessLine);
  // A second run with last argument 1 and an empty user and password must keep the primary entries
  // of the first run. It must also give the secondary location the default source with no user or
  // password.
  result = Retarget({"VARNEX", "", "", "1"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, kSuccessLine);

  const auto tree = StoredConfiguration();
  EXPECT_EQ(tree.get<std::string>("primary.path"), "http://updates.example/vfl");
  EXPECT_EQ(tree.get<std::string>("primary.port"), "8080");
  EXPECT_EQ(tree.get<std::string>("primary.user"), "j\xc3\xbcrgen");
  EXPECT_EQ(tree.get<std::string>("primary.useDefaultSource"), "false");
  std::wstring revealed;
  Obscurity::Obfuscation().Reveal(tree.get<std::string>("primary.password"), revealed);
  EXPECT_EQ(revealed, password);
  EXPECT_EQ(tree.get<std::string>("secondary.useDefaultSource"), "true");
  EXPECT_EQ(tree.get<std::string>("secondary.user"), "");
  EXPECT_EQ(tree.get<std::string>("secondary.password"), "");
}

TEST_F(RetargetProgramTest, UsageLine) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, std::vector<std::string>{"a", "b", "c", "0", "e"}}) {
    const ProgramResult result = Retarget(arguments);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "Usage: Retargeter path [user] [password] [0|1]\n");
  }
}

TEST_F(RetargetProgramTest, ComponentThatCannotBeCreated) {
  // Nothing is registered yet, so creation fails. After a module is registered and its file
  // removed, creation fails with a different result.
  ProgramResult result = Retarget({"\\\\server\\share"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out,
            "Could not create an instance of the CVFLConfig COM class. The result was "
            "0x80040154.\n");

  // Registered, and gone since.
  boost::filesystem::copy_file(ProgramPath("vfl_config.so"), folder_ / "copy.so");
  Register(folder_ / "copy.so");
  boost::filesystem::remove(folder_ / "copy.so");
  result = Retarget({"\\\\server\\share"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out,
            "Could not create an instance of the CVFLConfig COM class. The result was "
            "0x800401f8.\n");
}

TEST_F(RetargetProgramTest, ConfigurationThatCannotBeWritten) {
  Register("vfl_config.so");
  // A plain file takes the place of the folder that holds the configuration file. Storing the
  // locations therefore fails, and the message names the file's path.
  testkit::WriteBytes(folder_ / "updater", "a file where the folder should be");
  const ProgramResult result = Retarget({"\\\\server\\share", "user"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.out,
              testing::StartsWith(
                  "Failed to commit changes: The update locations could not be stored: "));
  EXPECT_THAT(result.out, HasSubstr(config_));
}

TEST_F(RetargetProgramTest, ScriptedComponentFailures) {
  Register("scripted_vfl_config.so");
  const struct {
    std::map<std::string, std::string> script;
    std::string line;
  } cases[] = {
      {{{"SCRIPTED_VFL_FAIL", "PutPort=80070057"}},
       "Failed to update the port. The result was 0x80070057.\n"},
      {{{"SCRIPTED_VFL_COMMIT", "80004005"}},
       "Failed to commit changes. The result was 0x80004005.\n"},
      {{{"SCRIPTED_VFL_COMMIT", "1"}, {"SCRIPTED_VFL_COMMIT_TEXT", "Disque plein \xc3\xa0 100%"}},
       "Failed to commit changes: Disque plein \xc3\xa0 100%\n"},
      {{{"SCRIPTED_VFL_COMMIT", "1"}}, "Failed to commit changes: \n"},
  };
  for (const auto& c : cases) {
    // The loaded module reads its script from the environment, so each case reaches it through
    // extra_ and Environment().
    extra_ = c.script;
    const ProgramResult result = Retarget({"http://server:81/x", "user", Obscured(L"pw"), "1"});
    EXPECT_EQ(result.exitCode, 1);
    // A commit result of 1 is reported through the text Commit hands out, and the message line is
    // printed even when there is no text.
    EXPECT_EQ(result.out, c.line);
  }
}

TEST_F(RetargetProgramTest, PackagesGetTheProgramFolderRetargetExe) {
  const std::string packaged = testkit::ReadBytes(ProgramPath("Retarget.exe"));
  ASSERT_FALSE(packaged.empty());
  if (TREVALIN_WINDOWS_RETARGET) {
    // The 32-bit Windows build: a PE image for the i386 machine (0x014c).
    ASSERT_GT(packaged.size(), 0x40u);
    EXPECT_EQ(packaged.substr(0, 2), "MZ");
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(packaged.at(i)); };
    // The four bytes at 0x3c hold, low byte first, the offset of the PE signature. The machine
    // field starts four bytes after that offset.
    const std::size_t header =
        byte(0x3c) | byte(0x3d) << 8 | byte(0x3e) << 16 | static_cast<std::size_t>(byte(0x3f)) << 24;
    ASSERT_LT(header + 6, packaged.size());
    EXPECT_EQ(packaged.substr(header, 4), std::string("PE\0\0", 4));
    EXPECT_EQ(byte(header + 4) | byte(header + 5) << 8, 0x014c);
  } else {
    // On other builds the packaged Retarget.exe must be the host's retarget program, byte for
    // byte.
    EXPECT_TRUE(packaged == testkit::ReadBytes(ProgramPath("retarget")));
  }
  const std::string hex = TREVALIN_KEY_MATERIAL_HEX;  // the program travels: no key in one piece
  EXPECT_EQ(packaged.find(hex.substr(0, 24)), std::string::npos);
}

}  // namespace
