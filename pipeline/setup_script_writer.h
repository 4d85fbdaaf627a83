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

  // Builds the script and writes it as folder + "/setup.vbs" with CR LF line ends: in single
  // bytes when it holds only ASCII, else as UTF-16LE with a byte-order mark, which the script
  // host reads as Unicode. Every value reaches the setup program and Retarget.exe as exactly one argument
  // with exactly its characters (Windows argument rules). Answers false, after a log line naming
  // the file and the reason, when the file cannot be written or a value cannot be carried so (a
  // double quote, a line break or a percent sign in it); no such value ever reaches the file.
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
  // kAround: the caller writes the quotes around the value; kWhereNeeded: the value is quoted
  // only when it is empty or holds a blank or tab, else written as it is.
  enum class Quotes { kAround, kWhereNeeded };

  // Appends a value copied from the settings as one command-line argument, unless it cannot be
  // carried: then it is left out and remembered, and WriteScript refuses to write the script.
  void AppendValue(std::wstring& text, const std::wstring& value, const wchar_t* what,
                   Quotes quotes);

  core::PackageSettings settings;
  std::wstring refusedValue;  // the first refused value and why, for the log line
};

}  // namespace pipeline
