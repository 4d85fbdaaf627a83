// The launcher's data carries the setup script's run lines as separate arguments: for every
// combination of options, the same arguments in the same order, and the same Retarget runs.
#include "pipeline/launcher_data_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "obfuscation/obscurity/obfuscation.h"
#include "pipeline/setup_script_writer.h"
#include "testkit/test_support.h"

namespace pipeline {
namespace {

using launcher::LauncherArgument;
using launcher::LauncherData;

// Gives each value a leading blank, the shape of the script's option text once its quotes are
// erased.
std::wstring Joined(const std::vector<LauncherArgument>& arguments) {
  std::wstring text;
  for (const LauncherArgument& argument : arguments) text += L" " + argument.value;
  return text;
}

// Checks that the argument is marked secret, then turns its stored text back into the plain
// password with Reveal.
std::wstring Revealed(const LauncherArgument& argument) {
  EXPECT_TRUE(argument.secret);
  std::wstring plain;
  Obscurity::Obfuscation().Reveal(std::string(argument.value.begin(), argument.value.end()),
                                  plain);
  return plain;
}

// The run lines of the script the writer makes from the same settings, with values free of
// blanks and quotes, so that the script's quote joints are the only quoting to undo.
struct ScriptRuns {
  std::wstring setup;                 // the options after setup.exe
  std::vector<std::wstring> retarget;  // each run's arguments
  std::vector<std::wstring> sleeps;
  bool deletesRetarget = false;
};

// Builds the script with SetupScriptWriter, then cuts out its setup options, each Sleep's wait,
// the arguments of each following Retarget.exe run, and whether Retarget.exe is deleted.
ScriptRuns ReadScript(core::PackageSettings settings) {
  // As the whole script is written: one trailing backslash goes before the run lines are made.
  if (!settings.primaryLocation.empty() && settings.primaryLocation.back() == L'\\') {
    settings.primaryLocation.pop_back();
  }
  std::wstring text;
  SetupScriptWriter(settings).AppendSetupArguments(text);
  const std::wstring joint = L"\" + Chr(34) + \"";
  // Each quote joint becomes a single double quote, leaving the values enclosed by plain quote
  // marks.
  for (std::size_t at; (at = text.find(joint)) != std::wstring::npos;) {
    text.replace(at, joint.size(), L"\"");
  }
  ScriptRuns runs;
  const std::wstring setupStart = L"wshShell.run sDstFolder + \"\\ZODEZODI\\setup.exe";
  const std::wstring setupEnd = L"\" + Chr(32) + scriptArgs,, true";
  // Assumes the text begins with the setup run line. The options run up to the point where
  // scriptArgs is appended.
  runs.setup = text.substr(setupStart.size(), text.find(setupEnd) - setupStart.size());
  const std::wstring retargetStart = L"wshShell.run sDstFolder + \"\\Retarget.exe \"";
  for (std::size_t at = 0; (at = text.find(L"WScript.Sleep ", at)) != std::wstring::npos;) {
    const std::size_t end = text.find(L'\n', at);
    // 14 is the length of "WScript.Sleep ", so the wait is the rest of that line.
    runs.sleeps.push_back(text.substr(at + 14, end - at - 14));
    // Each Sleep is followed by one Retarget run, so searching from the end of the Sleep line
    // pairs them in order.
    const std::size_t run = text.find(retargetStart, end) + retargetStart.size();
    runs.retarget.push_back(text.substr(run, text.find(L"\" + Chr(34),, true", run) - run));
    at = run;
  }
  runs.deletesRetarget = text.find(L"oFSO.DeleteFile sDstFolder + \"\\Retarget.exe\"") !=
                         std::wstring::npos;
  return runs;
}

// Retarget arguments as the script quotes them: each in double quotes.
std::wstring ScriptQuoted(const std::vector<LauncherArgument>& arguments) {
  std::wstring text;
  for (const LauncherArgument& argument : arguments) {
    text += (text.empty() ? L"\"" : L" \"") + argument.value + L"\"";
  }
  // The script's run text starts after the first value's opening quote and ends before the last
  // value's closing quote, so both are dropped: values a and b give "a" "b", which is compared as
  // a" "b.
  return text.substr(1, text.size() - 2);
}

TEST(LauncherDataWriterTest, SameRunsAsTheSetupScriptForEveryCombination) {
  // Eight bits, one per option group, give all 256 combinations. The firewall and
  // exploit-prevention flags share bit 32.
  for (int mask = 0; mask < 256; ++mask) {
    core::PackageSettings settings;
    settings.silent = mask & 1;
    settings.nonInteractive = mask & 2;
    settings.managed = mask & 4;
    settings.componentsInPackage = mask & 8;
    settings.useSecondaryLocation = mask & 16;
    settings.includeFirewall = settings.includeExploitPrevention = mask & 32;
    if (mask & 64) {
      settings.includePatch = true;
      settings.managementServerUrl = L"https://qmx.example:8443";
      settings.primaryUser = L"alice";
      settings.secondaryUser = L"bob";
      settings.AddSetupOption(L"-g", L"Sales");
      settings.AddSetupOption(L"/ncd", L"");
      // This option starts with neither - nor /, so MakeData skips it, and the script must skip it
      // too.
      settings.AddSetupOption(L"nodash", L"skipped");
    }
    if (mask & 128) {
      // The location ends in two backslashes, so both of MakeData's passes act, and ReadScript's
      // single removal plus the script's own must match them.
      settings.primaryLocation = L"\\\\srv\\share\\\\";
      settings.secondaryLocation = L"VARNEX";
    }
    SCOPED_TRACE(mask);
    const LauncherData data = LauncherDataWriter(settings).MakeData();
    const ScriptRuns script = ReadScript(settings);
    std::wstring setup = script.setup;
    // Quotes are erased because the launcher's arguments carry none. The test values hold no
    // blanks, so only the spacing must match.
    setup.erase(std::remove(setup.begin(), setup.end(), L'"'), setup.end());
    EXPECT_EQ(Joined(data.setupArguments), setup);
    ASSERT_EQ(data.retargetRuns.size(), script.retarget.size());
    for (std::size_t i = 0; i < data.retargetRuns.size(); ++i) {
      EXPECT_EQ(std::to_wstring(data.retargetRuns[i].waitMilliseconds), script.sleeps[i]);
      EXPECT_EQ(ScriptQuoted(data.retargetRuns[i].arguments), script.retarget[i]);
    }
    EXPECT_EQ(data.removeRetarget, script.deletesRetarget);
  }
}

TEST(LauncherDataWriterTest, ValuesTravelWholeAndPasswordsObfuscatedAndSecret) {
  // The value holds blanks, quotes, percent signs, backslashes, non-ASCII letters and a line
  // break, and each must pass through unchanged as one argument.
  const std::wstring hostile = L"Sales \"Team\" %PATH% \\\\srv\\x y\\ \u00e9\u20ac\nnext";
  core::PackageSettings settings;
  settings.componentsInPackage = false;
  settings.useSecondaryLocation = true;
  settings.primaryLocation = L"\\\\srv\\my \"share\"\\";
  settings.primaryUser = hostile;
  settings.primaryPassword = L"p\u00e4ss \"w\u00f6rd\"";
  settings.secondaryLocation = L"http://b.example/x?a=\"1\"";
  settings.secondaryUser = hostile;
  settings.secondaryPassword = hostile;
  settings.AddSetupOption(L"-g", hostile);
  settings.AddSetupOption(L"/quoted\"option", L"");

  LauncherDataWriter writer(settings);
  const LauncherData data = writer.MakeData();
  const std::vector<LauncherArgument>& setup = data.setupArguments;
  // There are 13 arguments: -zap R -mng no, then -updp, -user and -opwd each with a value, -g with
  // its value, and /quoted"option alone because its value is empty.
  ASSERT_EQ(setup.size(), 13u);
  EXPECT_EQ(setup[4].value, L"-updp");
  EXPECT_EQ(setup[5].value, L"\\\\srv\\my \"share\"");
  EXPECT_EQ(setup[7].value, hostile);
  EXPECT_EQ(setup[8].value, L"-opwd");
  EXPECT_EQ(Revealed(setup[9]), settings.primaryPassword);
  EXPECT_EQ(setup[10].value, L"-g");
  EXPECT_EQ(setup[11].value, hostile);
  EXPECT_EQ(setup[12].value, L"/quoted\"option");
  for (std::size_t i = 0; i < setup.size(); ++i) EXPECT_EQ(setup[i].secret, i == 9) << i;

  // A downloaded package with a secondary location gets one run, with index 1 and the secondary
  // credentials.
  ASSERT_EQ(data.retargetRuns.size(), 1u);
  const auto& run = data.retargetRuns[0].arguments;
  ASSERT_EQ(run.size(), 4u);
  EXPECT_EQ(run[0].value, settings.secondaryLocation);
  EXPECT_EQ(run[1].value, hostile);
  EXPECT_EQ(Revealed(run[2]), hostile);
  EXPECT_EQ(run[3].value, L"1");

  // What is written is what the launcher reads.
  testkit::ScratchFolder folder;
  testkit::LogCapture log;
  ASSERT_TRUE(writer.WriteData(folder.wide())) << log.Text();
  LauncherData read;
  std::string error;
  ASSERT_TRUE(launcher::ParseLauncherData(
      testkit::ReadBytes(folder.path() / "TrevalinLauncher.txt"), read, error))
      << error;
  EXPECT_EQ(read.setupArguments.size(), setup.size());
  // The values read back from the file equal the ones that were made.
  EXPECT_EQ(read.setupArguments[11], setup[11]);
  EXPECT_EQ(read.retargetRuns[0].arguments[1], run[1]);

  // The missing folder is not created, so writing fails and leaves a log line.
  EXPECT_FALSE(writer.WriteData(folder.wide() + L"/missing"));
  EXPECT_TRUE(log.HasPrefix("Failed to write file "));
}

}  // namespace
}  // namespace pipeline
