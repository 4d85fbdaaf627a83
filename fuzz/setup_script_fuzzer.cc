// The setup script writer with random settings: either it refuses (and only for a value that
// holds a double quote, a line break, a zero or a percent sign), or every line of the script
// closes its string literals and every run line, evaluated as the script host does and split by
// the Windows argument rules, gives back exactly the values it was given.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "fuzz/fuzz_support.h"
#include "pipeline/setup_script_writer.h"
#include "platform/text_encoding.h"
#include "platform/windows_command_line.h"
#include "testkit/windows_command_line.h"

namespace {

using Arguments = std::vector<std::wstring>;

// Stands for sDstFolder when run lines are evaluated, and starts every program path expected in
// them.
const std::wstring kDestination = L"C:\\Temp\\trevalin_temp";
// The scratch folder made once in LLVMFuzzerInitialize; every input writes its script there.
std::string folder;

std::wstring Value(FuzzedDataProvider& provider) {
  // Each value is read as UTF-8 from at most 40 bytes of fuzz data.
  return platform::WideFromUtf8(provider.ConsumeRandomLengthString(40));
}

bool CannotBeCarried(const std::wstring& value) {
  // The explicit length 5 keeps the zero character in the set; built from the literal alone, the
  // string would end at that zero.
  return value.find_first_of(std::wstring(L"\"\r\n%\0", 5)) != std::wstring::npos;
}

// The command lines the settings must give, in script order (passwords stay empty here: their
// obfuscated text holds base64 characters only).
std::vector<Arguments> Expected(const core::PackageSettings& s) {
  // At most two trailing backslashes are dropped: "a\\\\\\" with three becomes "a\\" with one.
  std::wstring primary = s.primaryLocation;
  for (int i = 0; i < 2 && !primary.empty() && primary.back() == L'\\'; ++i) primary.pop_back();
  const bool downloaded = !s.componentsInPackage;
  // The setup run always starts with its program path and "-zap R", followed by the options in the
  // order the writer emits them.
  Arguments setup = {kDestination + L"\\ZODEZODI\\setup.exe", L"-zap", L"R"};
  if (s.silent) setup.push_back(L"-s");
  if (s.nonInteractive) setup.push_back(L"-ni");
  setup.push_back(L"-mng");
  setup.push_back(s.managed ? L"yes" : L"no");
  if (s.includeFirewall) setup.push_back(L"-fwl");
  // The patch option carries the server URL as a separate argument.
  if (s.includePatch) setup.insert(setup.end(), {L"-patch", s.managementServerUrl});
  if (s.includeExploitPrevention) setup.push_back(L"-xgrd");
  // The update location and user reach setup only when the components are downloaded instead of
  // carried in the package.
  if (downloaded && !primary.empty()) setup.insert(setup.end(), {L"-updp", primary});
  if (downloaded && !s.primaryUser.empty()) setup.insert(setup.end(), {L"-user", s.primaryUser});
  for (const auto& [option, value] : s.extraSetupOptions) {
    // Options that start with neither '-' nor '/' are skipped, and an empty value adds no
    // argument.
    if (option.empty() || (option[0] != L'-' && option[0] != L'/')) continue;
    setup.push_back(option);
    if (!value.empty()) setup.push_back(value);
  }
  // scriptArgs evaluates to the quoted "script arg", which splits into one last argument.
  setup.push_back(L"script arg");

  std::vector<Arguments> lines = {setup};
  const std::wstring retarget = kDestination + L"\\Retarget.exe";
  // A managed package, or one with no primary location, runs setup only. Otherwise Retarget gets
  // the primary location, ending in "0", only when the components are in the package, and the
  // secondary one, ending in "1", when it is used.
  if (s.managed || primary.empty()) return lines;
  if (s.componentsInPackage) lines.push_back({retarget, primary, s.primaryUser, L"", L"0"});
  if (s.useSecondaryLocation) {
    lines.push_back({retarget, s.secondaryLocation, s.secondaryUser, L"", L"1"});
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::UseUtf8Locale();
  // mkdtemp replaces the XXXXXX in place, which is why the pattern is a mutable string.
  std::string pattern = (boost::filesystem::temp_directory_path() / "setup-script-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) fuzz::Finding("no scratch folder");
  folder = pattern;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  core::PackageSettings s;
  // The order of these calls fixes which input bytes become which setting, so reordering them
  // changes what every corpus entry means.
  s.managed = provider.ConsumeBool();
  s.silent = provider.ConsumeBool();
  s.nonInteractive = provider.ConsumeBool();
  s.includeFirewall = provider.ConsumeBool();
  s.includePatch = provider.ConsumeBool();
  s.includeExploitPrevention = provider.ConsumeBool();
  s.componentsInPackage = provider.ConsumeBool();
  s.useSecondaryLocation = provider.ConsumeBool();
  s.managementServerUrl = Value(provider);
  s.primaryLocation = Value(provider);
  s.primaryUser = Value(provider);
  s.secondaryLocation = Value(provider);
  s.secondaryUser = Value(provider);
  // Up to three extra options; a repeated option name overwrites the earlier value.
  for (int options = provider.ConsumeIntegralInRange(0, 3); options > 0; --options) {
    const std::wstring option = (provider.ConsumeBool() ? L"-" : L"/") + Value(provider);
    s.extraSetupOptions[option] = Value(provider);
  }

  // carriable stays true only when no option, value or location holds a character that
  // CannotBeCarried rejects.
  bool carriable = true;
  for (const auto& [option, value] : s.extraSetupOptions) {
    carriable = carriable && !CannotBeCarried(option) && !CannotBeCarried(value);
  }
  for (const std::wstring* value : {&s.managementServerUrl, &s.primaryLocation, &s.primaryUser,
                                    &s.secondaryLocation, &s.secondaryUser}) {
    carriable = carriable && !CannotBeCarried(*value);
  }

  const std::string path = folder + "/setup.vbs";
  boost::system::error_code ignored;
  // The previous input's script is removed, so a file found after a refusal was written by this
  // run.
  boost::filesystem::remove(path, ignored);
  pipeline::SetupScriptWriter writer(s);
  // A refusal is a finding only if every value was carriable or a script file was still written.
  if (!writer.WriteScript(platform::WideFromUtf8(folder))) {
    if (carriable) fuzz::Finding("a value refused that the script can carry");
    if (boost::filesystem::exists(path)) fuzz::Finding("a refused script was written");
    return 0;
  }

  std::string bytes;
  {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) fuzz::Finding("no script");
    char buffer[4096];
    // The whole file is read as raw bytes for DecodeScript to turn into text.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
    std::fclose(file);
  }
  const std::wstring script = testkit::DecodeScript(bytes);
  std::vector<Arguments> found;
  // Lines are split at CR LF; setting pos to end + 2 past the last line ends the loop.
  for (std::size_t pos = 0; pos < script.size();) {
    std::size_t end = script.find(L"\r\n", pos);
    if (end == std::wstring::npos) end = script.size();
    const std::wstring line = script.substr(pos, end - pos);
    pos = end + 2;
    std::size_t quotes = 0;
    // VBScript writes a quote inside a literal as two quotes, so any line whose literals all close
    // holds an even number of them.
    for (wchar_t c : line) quotes += c == L'"';
    if (quotes % 2 != 0) fuzz::Finding("a line whose string literal does not close");
    // Only lines that start with "wshShell.run " are evaluated; every other line has only its
    // quotes checked.
    if (line.rfind(L"wshShell.run ", 0) != 0) continue;
    const auto commandLine = testkit::EvaluateRunLine(
        line, {{L"sDstFolder", kDestination}, {L"scriptArgs", L"\"script arg\""}});
    // An empty result means the line could not be evaluated with the two known variables.
    if (!commandLine) fuzz::Finding("a run line that does not evaluate");
    found.push_back(platform::SplitWindowsCommandLine(*commandLine));
  }
  // The comparison covers the number of run lines, their order and every argument.
  if (found != Expected(s)) fuzz::Finding("a run line that does not give back its values");
  return 0;
}
