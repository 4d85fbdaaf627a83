/*
 * Builds a VBScript setup script from the package settings and writes it as setup.vbs into a
 * folder. WriteScript joins the fixed opening lines, the setup.exe run line and, for unmanaged
 * setups, the Retarget runs built by AppendSetupArguments and MakeRetargetLine, then the cleanup
 * lines. Every user value passes through AppendValue, which quotes it for the Windows command line
 * or records in refusedValue the first value the script cannot carry. WriteScript checks
 * refusedValue only once the text is complete, and then writes nothing.
 */
#include "pipeline/setup_script_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <utility>

#include "core/host_path.h"
#include "core/logging.h"
#include "obfuscation/obscurity/cipher.h"
#include "obfuscation/obscurity/obfuscation.h"
#include "pipeline/package_signing.h"
#include "platform/secure_memory.h"
#include "platform/text_encoding.h"

namespace pipeline {

namespace {

// Ends a VBScript string literal, appends one double quote and starts a new literal.
const wchar_t kQuoteJoint[] = L"\" + Chr(34) + \"";
const wchar_t kSpacedQuoteJoint[] = L" \" + Chr(34) + \"";

// The opening copies the script's folder into trevalin_temp under the system temporary folder. A
// marker file there makes a second run quit at once, and a folder without the marker is recreated.
// It then joins the script's own arguments, each quoted, into scriptArgs. When that text has even
// length and its halves match once a quote is added to each, only the first half is kept.
const wchar_t* const kScriptBeginning[] = {
    L"Dim oArgs, oFSO, scriptArgs",
    L"Set oArgs = WScript.Arguments",
    L"Set oFSO = CreateObject(\"Scripting.FileSystemObject\")",
    L"",
    L"sSrcFolder = oFSO.GetParentFolderName(WScript.ScriptFullName)",
    L"sDstFolder = oFSO.GetSpecialFolder(2) + \"\\trevalin_temp\"",
    L"",
    L"If Not oFSO.FolderExists(sDstFolder) Then",
    L"  Set oTempFolder = oFSO.CreateFolder(sDstFolder)",
    L"  Set oTempFolder = Nothing",
    L"Else",
    L"  If Not oFSO.FileExists (sDstFolder + \"\\trevalin.tmp\") Then",
    L"    oFSO.DeleteFolder(sDstFolder)",
    L"    Set oTempFolder = oFSO.CreateFolder(sDstFolder)",
    L"\t   Set oTempFolder = Nothing",
    L"  End If",
    L"End If",
    L"",
    L"If oFSO.FileExists (sDstFolder + \"\\trevalin.tmp\") Then",
    L"  WSCript.Quit(0)",
    L"Else",
    L"  Set oTempFile = oFSO.CreateTextFile(sDstFolder + \"\\trevalin.tmp\")",
    L"  oTempFile.WriteLine(\"trevalin_temp\")",
    L"  oTempFile.Close",
    L"End If",
    L"",
    L"oFSO.CopyFolder sSrcFolder , sDstFolder",
    L"",
    L"For Each listArg In oArgs",
    L"  scriptArgs = scriptArgs + Chr(32) + Chr(34) + listArg + Chr(34)",
    L"Next",
    L"scriptArgs = LTrim (scriptArgs)",
    L"If ( (Len(scriptArgs) Mod 2) = 0) Then",
    L"  ArgMiddle = Len(scriptArgs) \\ 2",
    L"  ArgLeft = Left(scriptArgs, ArgMiddle) + Chr(34)",
    L"  ArgRight = Chr(34) + Right(scriptArgs, ArgMiddle)",
    L"  If (ArgLeft = ArgRight) Then",
    L"    scriptArgs = ArgLeft",
    L"  End If",
    L"End If",
    L"",
    L"Set wshShell = WScript.CreateObject (\"WSCript.shell\")",
};

// A trailing backslash of the primary location is dropped (one per call).
void DropTrailingBackslash(std::wstring& location) {
  if (!location.empty() && location.back() == L'\\') location.pop_back();
}

// Why a value cannot travel on a run line, or nothing when it can. A double quote or a line
// break would end its VBScript string literal or the statement; the script host's Run expands
// %NAME% in the whole command line, and no escape keeps a percent sign from pairing with another.
const wchar_t* WhyNotCarried(const std::wstring& value) {
  // The explicit length 4 keeps the NUL in the search set, where a set built from the literal
  // alone would stop at it, so a value holding a NUL is refused too.
  if (value.find_first_of(std::wstring(L"\"\r\n\0", 4)) != std::wstring::npos) {
    return L"contains a double quote or a line break, which the script cannot carry";
  }
  if (value.find(L'%') != std::wstring::npos) {
    return L"contains a percent sign, which the script host would expand as an environment "
           L"variable";
  }
  return nullptr;
}

// Windows splits a command line at blanks and tabs outside double quotes.
bool NeedsQuotes(const std::wstring& value) {
  // An empty value needs quotes too, or it would vanish from the command line.
  return value.empty() || value.find_first_of(L" \t\v") != std::wstring::npos;
}

// Inside double quotes, backslashes are plain except before a quote: 2n of them before the
// closing quote give n. Values hold no quote, so only the trailing ones are doubled.
std::wstring QuotedBody(const std::wstring& value) {
  // For "C:\dir\" (7 characters) the last non-backslash is at 5, so trailing is 1 and the result
  // ends in two backslashes. For an all-backslash value, npos + 1 wraps to 0 and every backslash
  // is doubled; an empty value stays empty.
  const std::size_t trailing = value.size() - (value.find_last_not_of(L'\\') + 1);
  return value + std::wstring(trailing, L'\\');
}

std::wstring WithCrLf(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size() + text.size() / 16);
  for (wchar_t c : text) {
    if (c == L'\n') out += L'\r';
    out += c;
  }
  return out;
}

// The script host reads a script without a byte-order mark in the target's ANSI code page,
// which is not known here: a script beyond ASCII is written as UTF-16LE with its byte-order
// mark, which the script host reads as Unicode whatever the code page. An ASCII script keeps
// its single bytes.
std::string ScriptBytes(const std::wstring& text) {
  const bool ascii = std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= 0 && c < 0x80; });
  if (ascii) return std::string(text.begin(), text.end());
  std::string bytes = "\xFF\xFE";
  // After the FF FE mark each UTF-16 unit goes out low byte first; for example é (U+00E9) becomes
  // E9 00.
  for (char16_t unit : platform::Utf16FromWide(text)) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

SetupScriptWriter::SetupScriptWriter(core::PackageSettings settings)
    : settings(std::move(settings)) {}

bool SetupScriptWriter::WriteScript(const std::wstring& folder) {
  core::CLogging& log = core::CLogging::Instance();
  DropTrailingBackslash(settings.primaryLocation);
  refusedValue.clear();

  std::wstring text;
  for (const wchar_t* line : kScriptBeginning) {
    text += line;
    text += L'\n';
  }
  AppendSetupArguments(text);
  text += L"\nsDstFolder = oFSO.GetSpecialFolder(2) + \"\\trevalin_temp\"";
  text += L"\noFSO.DeleteFile sDstFolder + \"\\trevalin.tmp\"";
  text += L"\n\n";

  const std::wstring path = folder + L"/setup.vbs";
  // The refusal is checked after the whole text is built and before any file is opened, so no
  // partial script is left behind.
  if (!refusedValue.empty()) {
    log << "Cannot write setup script" << path << L"because the " + refusedValue << "\n";
    return false;
  }

  try {
    const std::string bytes = ScriptBytes(WithCrLf(text));
    const std::string hostPath = core::HostPath(path).string();
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(hostPath.c_str(), "wb"));
    int error = file ? 0 : errno;
    if (file && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) error = errno;
    // Closing reports what buffered writes could not put on disk.
    if (file && std::fclose(file.release()) != 0 && error == 0) error = errno;
    if (error != 0) {
      log << "Failed to write file" << path << "with error:"
          << platform::WideFromAnsi(std::strerror(error)) << "\n";
      return false;
    }
  } catch (const std::exception& e) {
    std::cout << "Error" << e.what() << std::endl;
    log << "Failed to write file" << path << "with error:" << platform::WideFromAnsi(e.what())
        << "\n";
    return false;
  }
  return true;
}

void SetupScriptWriter::AppendSetupArguments(std::wstring& text) {
  DropTrailingBackslash(settings.primaryLocation);
  // The update location and its credentials go to setup.exe only when the components are
  // downloaded rather than carried in the package.
  const bool downloaded = !settings.componentsInPackage;

  text += L"wshShell.run sDstFolder + \"\\ZODEZODI\\setup.exe";
  text += L" -zap R";
  if (settings.silent) text += L" -s";
  if (settings.nonInteractive) text += L" -ni";
  text += settings.managed ? L" -mng yes" : L" -mng no";
  if (settings.includeFirewall) text += L" -fwl";
  if (settings.includePatch) {
    text += L" -patch ";
    AppendValue(text, settings.managementServerUrl, L"management server URL", Quotes::kWhereNeeded);
  }
  if (settings.includeExploitPrevention) text += L" -xgrd";
  if (downloaded && !settings.primaryLocation.empty()) {
    text += L" -updp";
    // The location is always wrapped in quotes, with joints on both sides, even when it holds no
    // blank.
    text += kSpacedQuoteJoint;
    AppendValue(text, settings.primaryLocation, L"primary update location", Quotes::kAround);
    text += kQuoteJoint;
  }
  if (downloaded && !settings.primaryUser.empty()) {
    text += L" -user ";
    AppendValue(text, settings.primaryUser, L"primary user name", Quotes::kWhereNeeded);
  }
  if (downloaded && !settings.primaryPassword.empty()) {
    text += L" -opwd ";
    text += ObfuscatePassword(settings.primaryPassword, L"-opwd");
  }
  for (const auto& [option, value] : settings.extraSetupOptions) {
    // An option name that starts with neither - nor / is skipped along with its value; an empty
    // value adds nothing after the name.
    if (option.empty() || (option[0] != L'-' && option[0] != L'/')) continue;
    text += L' ';
    AppendValue(text, option, L"name of a setup option", Quotes::kWhereNeeded);
    if (value.empty()) continue;
    text += L' ';
    AppendValue(text, value, L"value of a setup option", Quotes::kWhereNeeded);
  }
  // The run line's literal closes here and the script's own arguments follow after a blank; the
  // empty window style and true make the script wait for setup.exe to end.
  text += L"\" + Chr(32) + scriptArgs,, true";

  // Managed setups end here, with no Retarget runs and no deletion of Retarget.exe.
  if (settings.managed) return;
  // With components in the package, Retarget sets the primary location (index 0) and optionally
  // the secondary (index 1) after a 45-second wait. Downloaded setups already got the primary
  // through -updp, so only the secondary needs Retarget.
  if (settings.componentsInPackage && !settings.primaryLocation.empty()) {
    text += L"\n\nWScript.Sleep 45000";
    text += MakeRetargetLine(settings.primaryLocation, settings.primaryUser,
                             settings.primaryPassword, L"0");
    if (settings.useSecondaryLocation) {
      text += L"\n\nWScript.Sleep 500";
      text += MakeRetargetLine(settings.secondaryLocation, settings.secondaryUser,
                               settings.secondaryPassword, L"1");
    }
  } else if (downloaded && !settings.primaryLocation.empty() && settings.useSecondaryLocation) {
    text += L"\n\nWScript.Sleep 45000";
    text += MakeRetargetLine(settings.secondaryLocation, settings.secondaryUser,
                             settings.secondaryPassword, L"1");
  }
  text += L"\n\noFSO.DeleteFile sDstFolder + \"\\Retarget.exe\"\n";
}

std::wstring SetupScriptWriter::MakeRetargetLine(const std::wstring& location,
                                                 const std::wstring& user,
                                                 const std::wstring& password,
                                                 const std::wstring& index) {
  const bool secondary = index == L"1";
  std::wstring line = L"\n\n";
  line += L"wshShell.run sDstFolder + \"\\Retarget.exe ";
  line += kQuoteJoint;
  AppendValue(line, location, secondary ? L"secondary update location" : L"primary update location",
              Quotes::kAround);
  line += kQuoteJoint;
  line += kSpacedQuoteJoint;
  AppendValue(line, user, secondary ? L"secondary user name" : L"primary user name",
              Quotes::kAround);
  line += kQuoteJoint;
  line += kSpacedQuoteJoint;
  // An empty password still leaves an empty quoted argument, so the location index stays the
  // fourth argument.
  if (!password.empty()) line += ObfuscatePassword(password, L"retarget " + index);
  line += kQuoteJoint;
  line += kSpacedQuoteJoint;
  AppendValue(line, index, L"location index", Quotes::kAround);
  line += L"\" + Chr(34)";
  line += L",, true\n";
  return line;
}

std::wstring SetupScriptWriter::ObfuscatePassword(const std::wstring& password,
                                                  const std::wstring& field) {
  std::string obfuscated;
  {
    std::unique_ptr<Obscurity::DerivedSaltScope> derivedSalt;
    // With SOURCE_DATE_EPOCH set, the scope is built from the time, the field and the password
    // joined by NUL bytes. field differs between -opwd and each retarget index, so one password
    // gives each field its own input. The scope lives until the inner block ends, across the
    // Obscure call.
    const long long epoch = SourceDateEpoch();
    if (epoch >= 0) {
      std::string input = std::to_string(epoch) + '\0' + platform::Utf8FromWide(field) + '\0' +
                          platform::Utf8FromWide(password);
      derivedSalt = std::make_unique<Obscurity::DerivedSaltScope>(input);
      platform::SecureClear(input);
    }
    Obscurity::Obfuscation obfuscation;
    obfuscation.Obscure(password, obfuscated);
  }
  std::string packed;
  packed.reserve(obfuscated.size());
  for (char c : obfuscated) {
    // Line breaks, tabs and spaces are removed so the text stays one argument on a single run
    // line.
    if (c != '\n' && c != '\r' && c != '\t' && c != ' ') packed += c;
  }
  return platform::WideFromAnsi(packed);
}

void SetupScriptWriter::AppendValue(std::wstring& text, const std::wstring& value,
                                    const wchar_t* what, Quotes quotes) {
  if (const wchar_t* why = WhyNotCarried(value)) {
    // Only the first refusal is kept; the value is left out of the text, which WriteScript then
    // does not write.
    if (refusedValue.empty()) refusedValue = std::wstring(what) + L" " + why;
    return;
  }
  // kAround leaves the quotes to the caller, which puts joints on both sides of the value.
  if (quotes == Quotes::kAround) {
    text += QuotedBody(value);
  } else if (NeedsQuotes(value)) {
    text += kQuoteJoint;
    text += QuotedBody(value);
    text += kQuoteJoint;
  } else {
    text += value;
  }
}

}  // namespace pipeline
