/*
 * Drives retarget::Run through a scripted configuration component and checks three things: the
 * exit code, the printed line, and the recorded component calls in order with their arguments. The
 * fixture builds a fresh component for each Run, so the calls and output always describe only the
 * latest run. It fails the test when any handed-out object is still alive afterwards. DecideTarget
 * and AtoiLikeCrt are checked directly against case tables. Two tests run on their own thread so
 * they can enter or probe a COM apartment without disturbing the test thread's COM state.
 */
#include "retarget/retarget.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <climits>
#include <sstream>
#include <thread>

#include "obfuscation/obscurity/obfuscation.h"
#include "testkit/scripted_vfl_config.h"

namespace retarget {
namespace {

using platform::HRESULT;
using platform::HresultFromBits;
using testing::ElementsAre;
using testkit::ScriptedVflConfig;
using testkit::VflCall;
using testkit::VflScript;

// Both lines end in a newline because Run prints whole lines and the tests compare the captured
// output exactly.
constexpr char kUsageLine[] = "Usage: Retargeter path [user] [password] [0|1]\n";
constexpr char kSuccessLine[] = "The configuration was updated successfully.\n";

// Produces the obscured form of a password, which the program is expected to reveal again. Tests
// use it to pass valid password arguments and then compare PutPassword with the plain wide text.
std::string Obscured(const std::wstring& password) {
  std::string text;
  Obscurity::Obfuscation().Obscure(password, text);
  return text;
}

// Runs retarget against a scripted component; every object it hands out must be released by
// the time the run ends.
class RetargetTest : public testing::Test {
 protected:
  // Each call replaces component_, dropping the previous run's calls. The lambda captures this and
  // reads component_ when invoked, so it always reaches the current run's component. The
  // live-object check is an EXPECT, so a leak is reported but the exit code is still returned.
  int Run(const std::vector<std::string>& arguments, VflScript script = VflScript()) {
    component_ = std::make_unique<ScriptedVflConfig>(std::move(script));
    std::ostringstream out;
    const int exitCode = retarget::Run(
        arguments, out,
        [this](platform::REFCLSID clsid, platform::IUnknown* outer, platform::DWORD context,
               platform::REFIID iid, void** object) {
          return component_->Create(clsid, outer, context, iid, object);
        });
    output_ = out.str();
    EXPECT_EQ(component_->LiveObjects(), 0) << "an interface was not released";
    return exitCode;
  }

  // Answers the first recorded call with that name, or nullptr when the run never made it. Callers
  // that dereference the result depend on the call having happened.
  const VflCall* FindCall(const std::string& name) const {
    for (const VflCall& call : component_->Calls()) {
      if (call.name == name) return &call;
    }
    return nullptr;
  }

  std::unique_ptr<ScriptedVflConfig> component_;
  std::string output_;
};

// Zero and five arguments both lie outside the accepted one-to-four range. The component must not
// even be created, so the call list stays empty.
TEST_F(RetargetTest, ArgumentCountOutsideOneToFourGivesTheUsageLine) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, std::vector<std::string>{"p", "u", "", "0", "extra"}}) {
    EXPECT_EQ(Run(arguments), 1);
    EXPECT_EQ(output_, kUsageLine);
    EXPECT_TRUE(component_->Calls().empty());
  }
}

TEST_F(RetargetTest, OnlyAPathWritesThePrimaryLocationWithEmptyCredentials) {
  EXPECT_EQ(Run({"\\\\server\\share"}), 0);
  EXPECT_EQ(output_, kSuccessLine);
  // With only a path, the location index is 0, and user and password are still written as empty
  // texts rather than skipped.
  EXPECT_THAT(component_->CallNames(),
              ElementsAre("Create", "GetAddress", "QueryAddress", "PutPath", "PutPort", "PutUser",
                          "PutPassword", "Commit"));
  const auto& calls = component_->Calls();
  // calls[0] is Create with its class context and calls[1] is GetAddress with its location index.
  // calls[4] is PutPort, which gets 0 because a UNC path is not http.
  EXPECT_EQ(calls[0].number, platform::CLSCTX_ALL);
  EXPECT_EQ(calls[1].number, 0);
  EXPECT_EQ(calls[3].text, L"\\\\server\\share");
  EXPECT_EQ(calls[4].number, 0);
  EXPECT_EQ(calls[5].text, L"");
  EXPECT_EQ(calls[6].text, L"");
}

TEST(DecideTargetTest, PathModesAndPortSplit) {
  const struct {
    std::string path;
    platform::LONG location;
    bool useDefaultSource;
    std::string expectedPath;
    int port;
  } cases[] = {
      {"http://server:8080/folder", 0, false, "http://server/folder", 8080},
      {"http://server:8080", 0, false, "http://server", 8080},
      {"http://server/folder", 0, false, "http://server/folder", 80},
      {"http://server:/folder", 0, false, "http://server/folder", 0},
      {"http://server:8080/a:90/b", 1, false, "http://server/a:90/b", 8080},  // one port only
      {"http://server:12ab/x", 0, false, "http://serverab/x", 12},
      {"http://287:-7777/x", 0, false, "http://287-7777/x", 0},  // never a negative port
      {"http://h: 81/x", 0, false, "http://h 81/x", 0},
      {"HTTP://server:8080/folder", 0, false, "HTTP://server/folder", 8080},
      {"Http://server/folder", 0, false, "Http://server/folder", 80},
      {"http://server/a:b/c", 0, false, "http://server/a:b/c", 80},
      {"http://server?x=a:1", 0, false, "http://server?x=a:1", 80},
      {"http://[::1]:8080/x", 0, false, "http://[::1]/x", 8080},
      {"http://[::1]/x", 0, false, "http://[::1]/x", 80},
      {"http://[fe80::1:2]", 0, false, "http://[fe80::1:2]", 80},
      {"http://user:pw@server:81/x", 0, false, "http://user:pw@server/x", 81},
      {"http://user@server/x:1", 0, false, "http://user@server/x:1", 80},
      {"https://server:8443/folder", 0, false, "https://server:8443/folder", 0},
      {"\\\\server\\share:1\\updates", 0, false, "\\\\server\\share:1\\updates", 0},
      {"VARNEX", 1, true, "VARNEX", 0},
      {"VARNEX", 0, false, "VARNEX", 0},
      {"Varnex", 1, false, "Varnex", 0},
  };
  // Path and port are compared only for literal paths; in default-server mode they are not
  // checked.
  for (const auto& c : cases) {
    const UpdateTarget target = DecideTarget(c.path, c.location);
    EXPECT_EQ(target.useDefaultSource, c.useDefaultSource) << c.path;
    if (!c.useDefaultSource) {
      EXPECT_EQ(target.path, c.expectedPath) << c.path;
      EXPECT_EQ(target.port, c.port) << c.path;
    }
  }
}

// Besides plain reading, the rows pin the atoi rules: only one sign, no blank between sign and
// digits, no hexadecimal prefix, and clamping to INT_MAX or INT_MIN past the int range.
TEST(AtoiLikeCrtTest, ReadsAsTheCRuntimeDoes) {
  const struct {
    std::string text;
    int value;
  } cases[] = {
      {"1", 1},         {"01", 1},       {" \t+1", 1},       {"1yes", 1}, {"-12ab", -12},
      {"", 0},          {"yes", 0},      {"- 1", 0},         {"+-1", 0},  {"0x1", 0},
      {"99999999999", INT_MAX},          {"-99999999999", INT_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(AtoiLikeCrt(c.text), c.value) << '"' << c.text << '"';
}

// Only text that AtoiLikeCrt reads as exactly 1 selects the secondary location; 2, -1, words and
// empty text all give index 0. "4294967297" is 2^32 + 1: clamping turns it into INT_MAX, so it
// cannot wrap round to 1.
TEST_F(RetargetTest, LocationArgumentSelectsTheSecondaryOnlyForTheValueOne) {
  const struct {
    std::string location;
    long long index;
  } cases[] = {{"1", 1}, {"01", 1}, {" +1", 1}, {"0", 0}, {"2", 0},
               {"yes", 0}, {"", 0}, {"-1", 0}, {"4294967297", 0}};
  for (const auto& c : cases) {
    // ASSERT ends the test when a run fails, before FindCall could return nullptr and be
    // dereferenced.
    ASSERT_EQ(Run({"\\\\server\\share", "user", "", c.location}), 0) << c.location;
    EXPECT_EQ(FindCall("GetAddress")->number, c.index) << '"' << c.location << '"';
  }
}

// In default-server mode no path or port is written. PutUseDefaultSource receives -1, the
// VARIANT_BOOL value for true.
TEST_F(RetargetTest, VarnexAtTheSecondaryLocationSelectsTheDefaultServers) {
  EXPECT_EQ(Run({"VARNEX", "user", "", "1"}), 0);
  EXPECT_THAT(component_->CallNames(),
              ElementsAre("Create", "GetAddress", "QueryAddress", "PutUseDefaultSource", "PutUser",
                          "PutPassword", "Commit"));
  EXPECT_EQ(FindCall("GetAddress")->number, 1);
  EXPECT_EQ(FindCall("PutUseDefaultSource")->number, -1);
}

// The VARNEX match needs location 1. At location 0, whether passed or defaulted, VARNEX is written
// as an ordinary path with port 0.
TEST_F(RetargetTest, VarnexAtThePrimaryLocationIsALiteralPath) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"VARNEX"}, std::vector<std::string>{"VARNEX", "u", "", "0"}}) {
    EXPECT_EQ(Run(arguments), 0);
    EXPECT_EQ(FindCall("GetAddress")->number, 0);
    EXPECT_EQ(FindCall("PutUseDefaultSource"), nullptr);
    EXPECT_EQ(FindCall("PutPath")->text, L"VARNEX");
    EXPECT_EQ(FindCall("PutPort")->number, 0);
  }
}

// Location 1 is passed here, which shows the http port split also applies at the secondary
// location.
TEST_F(RetargetTest, HttpPathReachesTheComponentWithoutItsPort) {
  EXPECT_EQ(Run({"http://updates.example:8080/vfl", "admin", "", "1"}), 0);
  EXPECT_EQ(FindCall("PutPath")->text, L"http://updates.example/vfl");
  EXPECT_EQ(FindCall("PutPort")->number, 8080);
  EXPECT_EQ(FindCall("PutUser")->text, L"admin");
}

// The password survives the round trip unchanged, including non-ASCII letters, a character beyond
// the Basic Multilingual Plane, blanks and quotes.
TEST_F(RetargetTest, ObscuredPasswordReachesPutPasswordUnchanged) {
  const std::wstring password = L"p\u00e4ss w\u00f6rd \"\U0001F511\"";
  EXPECT_EQ(Run({"\\\\server\\share", "admin", Obscured(password)}), 0);
  EXPECT_EQ(FindCall("PutPassword")->text, password);
  // Blanks, line breaks and quotes around the text do not matter.
  EXPECT_EQ(Run({"\\\\server\\share", "admin", "\" " + Obscured(L"x") + "\n\""}), 0);
  EXPECT_EQ(FindCall("PutPassword")->text, L"x");
}

TEST_F(RetargetTest, TextsAreReadInTheLocaleCharset) {
  // The locale name is copied into a string because the pointer setlocale returns may be
  // overwritten by the next setlocale call.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  // The arguments are UTF-8 bytes and must reach the component as the matching wide characters.
  // The saved locale is restored right after the run, before the checks on the recorded calls.
  EXPECT_EQ(Run({"\\\\server\\\xc3\xa9t\xc3\xa9", "j\xc3\xbcrgen"}), 0);
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(FindCall("PutPath")->text, L"\\\\server\\\u00e9t\u00e9");
  EXPECT_EQ(FindCall("PutUser")->text, L"j\u00fcrgen");
}

// Four texts that cannot be revealed: plain words, a fixed string, a valid text cut short, and a
// pair of quotes that leaves nothing once trimmed. In every case the run stops before Create, and
// the printed line quotes the argument exactly as given.
TEST_F(RetargetTest, PasswordThatCannotBeRevealedStopsBeforeTheComponentIsCreated) {
  const std::string valid = Obscured(L"secret");
  for (const std::string& text :
       {std::string("not obfuscated"), std::string("QUJDREVGR0hJSktM"),
        valid.substr(0, valid.size() - 8), std::string("\"\"")}) {
    EXPECT_EQ(Run({"\\\\server\\share", "user", text, "0"}), 1);
    EXPECT_EQ(output_, "Could not process the parameter \"" + text + "\"\n");
    EXPECT_TRUE(component_->Calls().empty()) << text;
  }
}

// Each step is made to fail in turn. The line joins the step's message with the result as eight
// lower-case hexadecimal digits, and no component call follows the failed one. VARNEX is the path
// only in the PutUseDefaultSource row, because that call happens only in default-server mode;
// every row passes location 1.
TEST_F(RetargetTest, FailedStepNamesItselfAndItsResult) {
  const struct {
    std::string call;
    std::string path;
    std::uint32_t result;
    std::string line;
  } cases[] = {
      {"Create", "p", 0x80040154u,
       "Could not create an instance of the CVFLConfig COM class. The result was 0x80040154."},
      {"GetAddress", "p", 0x80070057u,
       "Could not obtain the address interface. The result was 0x80070057."},
      {"QueryAddress", "p", 0x80004002u,
       "Could not obtain the address interface. The result was 0x80004002."},
      {"PutUseDefaultSource", "VARNEX", 0x80004005u,
       "Failed to set secondary update location to Varnex. The result was 0x80004005."},
      {"PutPath", "p", 0x80070005u, "Failed to update the path. The result was 0x80070005."},
      {"PutPort", "p", 0x8000000Au, "Failed to update the port. The result was 0x8000000a."},
      {"PutUser", "p", 0xC0000001u, "Failed to update the user. The result was 0xc0000001."},
      {"PutPassword", "p", 0xFFFFFFFFu,
       "Failed to update the password. The result was 0xffffffff."},
  };
  for (const auto& c : cases) {
    VflScript script;
    script.failingCall = c.call;
    // HresultFromBits turns the unsigned bit pattern into the signed HRESULT, so patterns with the
    // top bit set become negative, failing results.
    script.failingResult = HresultFromBits(c.result);
    EXPECT_EQ(Run({c.path, "user", Obscured(L"pw"), "1"}, script), 1) << c.call;
    EXPECT_EQ(output_, c.line + "\n");
    EXPECT_EQ(component_->CallNames().back(), c.call) << "no call after the failed one";
  }
}

// S_FALSE is a success code other than S_OK. Only negative results count as failures, so the run
// still succeeds.
TEST_F(RetargetTest, ResultsThatAreNotNegativePass) {
  VflScript script;
  script.failingCall = "PutUser";
  script.failingResult = platform::S_FALSE;
  EXPECT_EQ(Run({"p"}, script), 0);
  EXPECT_EQ(output_, kSuccessLine);
}

// The component answers success but leaves the out pointer null. The run reports this as a failure
// of that step, printing its own result code in the message.
TEST_F(RetargetTest, CallThatSucceedsWithoutAnObjectFails) {
  const struct {
    std::string call;
    std::string line;
  } cases[] = {
      {"Create",
       "Could not create an instance of the CVFLConfig COM class. The result was 0x80004003."},
      {"GetAddress", "Could not obtain the address interface. The result was 0x80004003."},
      {"QueryAddress", "Could not obtain the address interface. The result was 0x80004003."},
  };
  for (const auto& c : cases) {
    VflScript script;
    script.emptyCall = c.call;
    EXPECT_EQ(Run({"p"}, script), 1) << c.call;
    EXPECT_EQ(output_, c.line + "\n");
  }
}

// Commit's result and optional text decide the outcome. A result of exactly 1 fails and prints the
// component's text after the colon, or nothing when the text is missing or empty. A negative
// result prints the result line and ignores the text. Results 0 and 2 both succeed.
TEST_F(RetargetTest, CommitOutcomes) {
  const struct {
    std::uint32_t result;
    bool givesText;
    std::wstring text;
    int exitCode;
    std::string line;
  } cases[] = {
      {1, true, L"The disk is full", 1, "Failed to commit changes: The disk is full"},
      {1, false, L"", 1, "Failed to commit changes: "},
      {1, true, L"", 1, "Failed to commit changes: "},
      {0x80004005u, true, L"ignored", 1,
       "Failed to commit changes. The result was 0x80004005."},
      {0, false, L"", 0, "The configuration was updated successfully."},
      {2, true, L"Stored", 0, "The configuration was updated successfully."},
  };
  for (const auto& c : cases) {
    VflScript script;
    script.commitResult = HresultFromBits(c.result);
    script.commitGivesText = c.givesText;
    script.commitText = c.text;
    EXPECT_EQ(Run({"p"}, script), c.exitCode) << c.line;
    EXPECT_EQ(output_, c.line + "\n");
  }
}

// The thread enters a multithreaded apartment first, so Run cannot enter its single-threaded one.
// Run then answers 1 without printing a line and without creating the component.
TEST_F(RetargetTest, ComThatCannotBeInitialisedEndsWithoutALine) {
  std::thread([this] {
    ASSERT_EQ(platform::CoInitializeEx(nullptr, platform::COINIT_MULTITHREADED), platform::S_OK);
    EXPECT_EQ(Run({"p"}), 1);
    EXPECT_EQ(output_, "");
    EXPECT_TRUE(component_->Calls().empty());
    platform::CoUninitialize();
  }).join();
}

// CoInitializeEx answers S_OK only on a thread with no apartment. A single-threaded apartment
// still open after Run would make this multithreaded request fail instead.
TEST_F(RetargetTest, RunLeavesTheApartmentItEntered) {
  std::thread([this] {
    EXPECT_EQ(Run({"p"}), 0);
    EXPECT_EQ(platform::CoInitializeEx(nullptr, platform::COINIT_MULTITHREADED), platform::S_OK);
    platform::CoUninitialize();
  }).join();
}

}  // namespace
}  // namespace retarget
