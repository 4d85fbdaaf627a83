// Writes setup.vbs, the script a finished package runs on the target machine: it copies the
// unpacked package to a working folder, runs the suite's setup program with the chosen options
// and, for packages not managed through QMX, runs Retarget.exe for the chosen update locations.
#pragma once

#include <string>

#include "core/package_settings.h"

namespace pipeline {

class SetupScriptWriter {
 public:
  explicit SetupScriptWriter(core::PackageSettings settings);

  // Builds the script and writes it as folder + "/setup.vbs" in the locale's charset with CR LF
  // line ends. Answers false, after a log line naming the file and the reason, when the file
  // cannot be written or a value would not stay inside its VBScript string literal (a double
  // quote or a line break in it); no such value ever reaches the file.
  bool WriteScript(const std::wstring& folder);

  // Appends the setup program's options, the end of its run line and the Retarget.exe part.
  void AppendSetupArguments(std::wstring& text);

  // One Retarget.exe run line with its surrounding line feeds; the password is obfuscated.
  std::wstring MakeRetargetLine(const std::wstring& location, const std::wstring& user,
                                const std::wstring& password, const std::wstring& index);

  // The obfuscated text of a non-empty password, base64 characters only.
  // field names where the text goes ("-opwd", "retarget 0"...): with SOURCE_DATE_EPOCH set, the
  // salt is derived from the epoch, field and password, so that a rebuild gives the same text.
  std::wstring ObfuscatePassword(const std::wstring& password, const std::wstring& field);

 private:
  // Appends a value copied from the settings, unless it could end its string literal: then it
  // is left out and remembered, and WriteScript refuses to write the script.
  void AppendValue(std::wstring& text, const std::wstring& value, const wchar_t* what);

  core::PackageSettings settings;
  std::wstring refusedValue;  // what the first refused value was, for the log line
};

}  // namespace pipeline
