/*
 * Inspects a finished package without installing it and builds a report of named items with a
 * sound-or-not verdict. CheckPackage reads the file's layout and configuration block, then uses
 * the archiver in a private scratch folder to test the archive, list its entries and extract
 * either setup.vbs or the launcher's data file, whose runs are shown with secret values masked as
 * "set". The signature is checked against a certificate only when one is given. Every failed check
 * marks the report unsound but keeps only the first reason, and the checks that can still run keep
 * going, so one report shows as much as possible; ReportText and ReportJson render the same items.
 */
#include "pipeline/package_check.h"

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include <boost/filesystem/operations.hpp>

#include "launcher/launcher_data.h"
#include "pipeline/build_record.h"
#include "pipeline/package_layout.h"
#include "pipeline/package_signer.h"
#include "platform/private_folder.h"
#include "platform/process.h"
#include "platform/text_encoding.h"

namespace pipeline {

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A private folder for the archiver's output and the files it extracts, gone with the object.
class ScratchFolder {
 public:
  ScratchFolder() {
    const char* temp = std::getenv("TMPDIR");
    std::string error;
    // An empty path is how failure is signalled; CheckPackage stops when it sees one, and the
    // error text is not used.
    path = platform::CreateUniqueFolder(
        std::string(temp != nullptr && *temp != '\0' ? temp : "/tmp") + "/trevalin-check-XXXXXX",
        error);
  }
  // Errors are ignored so removing the folder can never throw from a destructor.
  ~ScratchFolder() {
    boost::system::error_code ignored;
    if (!path.empty()) boost::filesystem::remove_all(path, ignored);
  }
  // Not copyable, so exactly one object owns and removes the folder.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  std::string path;
};

// Runs the archiver with its output in a file of the scratch folder; answers its exit code and
// what it said.
unsigned long Archiver(const std::string& archiver, std::vector<std::string> arguments,
                       const std::string& scratch, const std::string& name, std::string& said) {
  // The arguments are taken by value, so putting the archiver's path in front leaves the caller's
  // list unchanged.
  arguments.insert(arguments.begin(), archiver);
  const std::string output = scratch + "/" + name;
  const unsigned long code = platform::RunProgram(arguments, nullptr, output);
  // said is overwritten on every call, so it only ever holds the last command's output.
  said = ReadFile(output);
  return code;
}

// The arguments of a command as the Windows command line splits them: blanks separate, double
// quotes group.
std::vector<std::string> SplitCommand(const std::string& text) {
  std::vector<std::string> arguments;
  std::string current;
  // any records that a quote was seen, so "" makes an empty argument: a "" b gives a, an empty
  // argument and b.
  bool quoted = false, any = false;
  for (const char c : text) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (any) arguments.push_back(current);
      current.clear();
      any = false;
    } else {
      current += c;
      any = true;
    }
  }
  if (any) arguments.push_back(current);
  return arguments;
}

std::string Joined(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) {
    // Empty arguments and ones with blanks are quoted, so SplitCommand of the joined text gives
    // the same arguments back.
    const bool quote = argument.empty() || argument.find(' ') != std::string::npos;
    text += (text.empty() ? "" : " ") + (quote ? "\"" + argument + "\"" : argument);
  }
  return text;
}

// A script written as UTF-16LE with its byte-order mark, as UTF-8; any other as it is.
std::string ScriptText(const std::string& bytes) {
  if (bytes.size() < 2 || bytes[0] != '\xFF' || bytes[1] != '\xFE') return bytes;
  std::wstring text;
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    unsigned unit = static_cast<unsigned char>(bytes[i]) |
                    static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    // A high surrogate followed by a low one is combined into one code point; for bytes 3D D8 00
    // DE, unit 0xD83D and low 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An unpaired
    // surrogate is kept as it is.
    if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
      const unsigned low = static_cast<unsigned char>(bytes[i + 2]) |
                           static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 3])) << 8;
      if (low >= 0xDC00 && low < 0xE000) {
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    text += static_cast<wchar_t>(unit);
  }
  return platform::Utf8FromWide(text);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> SetupScriptRuns(const std::string& script) {
  std::vector<std::pair<std::string, std::string>> runs;
  std::istringstream lines(ScriptText(script));
  std::string line;
  // Only lines that start with this exact text are read as runs; every other line of the script is
  // skipped.
  const std::string run = "wshShell.run sDstFolder + \"\\";
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.compare(0, run.size(), run) != 0) continue;
    std::string command = line.substr(run.size());
    // Cuts the script's closing part from the last " + Chr(; when it is missing, rfind gives npos
    // and the whole rest of the line is kept.
    command = command.substr(0, command.rfind("\" + Chr("));
    for (std::size_t at; (at = command.find("\" + Chr(34) + \"")) != std::string::npos;) {
      // 15 is the length of the searched text, so each embedded Chr(34) becomes a literal double
      // quote that SplitCommand then treats as grouping.
      command.replace(at, 15, "\"");
    }
    std::vector<std::string> arguments = SplitCommand(command);
    if (arguments.empty()) continue;
    if (arguments[0] == "Retarget.exe") {
      // Retarget's fourth argument is masked as "set" when it is not empty, and the program name
      // itself is left out of the shown run.
      if (arguments.size() > 3 && !arguments[3].empty()) arguments[3] = "set";
      runs.emplace_back("update location", Joined({arguments.begin() + 1, arguments.end()}));
    } else {
      for (std::size_t i = 1; i + 1 < arguments.size(); ++i) {
        // The value after -opwd or -pwd is masked; the bound leaves out a flag that ends the line
        // with no value after it.
        if (arguments[i] == "-opwd" || arguments[i] == "-pwd") arguments[i + 1] = "set";
      }
      runs.emplace_back("setup program", Joined(arguments));
    }
  }
  return runs;
}

namespace {

std::string Shown(const std::vector<launcher::LauncherArgument>& arguments) {
  std::vector<std::string> texts;
  for (const auto& argument : arguments) {
    texts.push_back(argument.secret ? "set" : platform::Utf8FromWide(argument.value));
  }
  return Joined(texts);
}

// Keeps the first reason only, so the report names the earliest failed check.
bool Fail(PackageReport& report, const std::string& reason) {
  report.sound = false;
  if (report.reason.empty()) report.reason = reason;
  return false;
}

}  // namespace

PackageReport CheckPackage(const std::string& path, const std::string& certificate,
                           const std::string& archiver) {
  PackageReport report;
  report.sound = true;
  report.items.emplace_back("file", path);
  PackageLayout layout;
  const std::string notPackage = ReadPackageLayout(path, layout);
  if (!notPackage.empty()) {
    Fail(report, "not a package: " + notPackage);
    return report;
  }
  report.items.emplace_back("size", std::to_string(layout.fileSize));
  report.items.emplace_back(
      "module", "PE, " + layout.machine + ", version " +
                    (layout.moduleVersion.empty() ? "none" : layout.moduleVersion) + ", " +
                    std::to_string(layout.moduleSize) + " bytes");
  const BlockContents block = ReadConfigurationBlock(layout.block);
  report.items.emplace_back("configuration block",
                            "runs " + (block.executeFile.empty() ? "nothing" : block.executeFile) +
                                (block.writtenByTrevalin ? ", as Trevalin writes it"
                                                         : ", not a block Trevalin writes"));
  if (!block.writtenByTrevalin) Fail(report, "the configuration block is not one Trevalin writes");

  ScratchFolder scratch;
  if (scratch.path.empty()) {
    Fail(report, "cannot make a private folder to read the archive in");
    return report;
  }
  std::string said;
  // A broken archive does not end the check; the listing and component steps just find no entries.
  const bool whole = Archiver(archiver, {"t", path}, scratch.path, "test", said) == 0;
  report.items.emplace_back("archive", whole ? "every CRC checks out" : "broken");
  if (!whole) Fail(report, "the archive does not read whole (a CRC or its structure is wrong)");

  std::set<std::string> entries, components;
  if (whole && Archiver(archiver, {"l", "-slt", path}, scratch.path, "list", said) == 0) {
    std::istringstream lines(said);
    std::string line;
    // The archiver's technical listing starts with a Path line for the archive itself, which is
    // not one of its entries.
    bool first = true;  // the first Path line names the package itself
    while (std::getline(lines, line)) {
      if (line.compare(0, 7, "Path = ") != 0) continue;
      if (first) {
        first = false;
        continue;
      }
      const std::string entry = line.substr(7);
      entries.insert(entry);
      const std::size_t slash = entry.find('/');
      // A component is the first folder of any entry path; entries at the root add none.
      if (slash != std::string::npos) components.insert(entry.substr(0, slash));
    }
  }
  const std::string dataName = platform::Utf8FromWide(launcher::kLauncherDataName);
  std::string kind = "none";
  // setup.vbs wins over the data file when the archive holds both.
  if (entries.count("setup.vbs") != 0) {
    kind = "setup.vbs";
    if (Archiver(archiver, {"e", "-o" + scratch.path + "/content", path, "setup.vbs"},
                 scratch.path, "extract", said) == 0) {
      for (auto& run : SetupScriptRuns(ReadFile(scratch.path + "/content/setup.vbs"))) {
        report.items.push_back(std::move(run));
      }
    }
  } else if (entries.count(dataName) != 0) {
    kind = "native";
    launcher::LauncherData data;
    std::string error;
    if (Archiver(archiver, {"e", "-o" + scratch.path + "/content", path, dataName}, scratch.path,
                 "extract", said) == 0 &&
        launcher::ParseLauncherData(ReadFile(scratch.path + "/content/" + dataName), data,
                                    error)) {
      report.items.emplace_back("setup program", Shown(data.setupArguments));
      for (const auto& run : data.retargetRuns) {
        report.items.emplace_back("update location", Shown(run.arguments));
      }
    } else {
      Fail(report, "the launcher's data file does not read: " + error);
    }
  }
  report.items.emplace_back("launcher", kind);
  if (whole && kind == "none") Fail(report, "the archive holds neither setup.vbs nor the launcher");
  // A block that runs setup.vbs needs the setup.vbs kind; a block that runs anything else needs
  // the native launcher.
  if (kind != "none" && kind != (block.executeFile == "setup.vbs" ? "setup.vbs" : "native")) {
    Fail(report, "the configuration block runs a program the archive does not hold");
  }
  std::string componentList;
  for (const std::string& component : components) {
    componentList += (componentList.empty() ? "" : ", ") + component;
  }
  report.items.emplace_back("components", componentList.empty() ? "none" : componentList);

  std::string signature = "absent";
  // A signature without a certificate to check is reported but not failed, while a certificate
  // given for an unsigned package fails.
  if (layout.signatureSize != 0) {
    if (certificate.empty()) {
      signature = "present (not checked: no certificate given)";
    } else {
      const PackageSigner checker(TREVALIN_SIGN_TOOL, SigningIdentity{}, nullptr, scratch.path);
      const std::string broken = checker.Verify(path, certificate);
      signature = broken.empty() ? "valid for the given certificate" : "broken: " + broken;
      if (!broken.empty()) Fail(report, "the signature does not check out: " + broken);
    }
  } else if (!certificate.empty()) {
    Fail(report, "the package is not signed");
  }
  report.items.emplace_back("signature", signature);
  return report;
}

std::string ReportText(const PackageReport& report) {
  std::string text;
  for (const auto& item : report.items) text += item.first + ": " + item.second + "\n";
  text += report.sound ? "verdict: sound\n" : "verdict: not sound: " + report.reason + "\n";
  return text;
}

std::string ReportJson(const PackageReport& report) {
  const auto json = JsonString;
  std::string text = "{\n";
  std::string locations;
  for (const auto& item : report.items) {
    // Update locations are gathered into one array, while every other item becomes its own key, in
    // report order.
    if (item.first == "update location") {
      locations += (locations.empty() ? "" : ", ") + json(item.second);
    } else {
      text += "  " + json(item.first) + ": " + json(item.second) + ",\n";
    }
  }
  text += "  \"update locations\": [" + locations + "],\n";
  text += std::string("  \"sound\": ") + (report.sound ? "true" : "false") + ",\n";
  text += "  \"reason\": " + json(report.reason) + "\n}\n";
  return text;
}

}  // namespace pipeline
