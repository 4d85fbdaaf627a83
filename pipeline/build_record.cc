/*
 * Builds the parts of a package's build record: JSON string escaping, a streamed SHA-256 of a file
 * with its byte count, the record's JSON text, and the archiver's banner line. BuildRecordJson
 * puts the record's own fields first and the package settings last under "options", writing each
 * password only as "set" or an empty string.
 */
#include "pipeline/build_record.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "platform/process.h"
#include "platform/text_encoding.h"

namespace pipeline {

namespace {

// Frees the OpenSSL digest context on every return path of FileSha256.
struct DigestFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

namespace {

std::string Json(const std::string& text) { return JsonString(text); }
// Wide text is turned into UTF-8 first, so the escaping sees bytes.
std::string Json(const std::wstring& text) { return Json(platform::Utf8FromWide(text)); }
// Without this overload a string literal would convert to bool and print true.
std::string Json(const char* text) { return Json(std::string(text)); }
std::string Json(bool value) { return value ? "true" : "false"; }

}  // namespace

std::string FileSha256(const std::string& path, std::uint64_t& size, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return "";
  }
  std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    error = "cannot start a SHA-256 digest";
    return "";
  }
  // size is reset only after open and digest start succeed; on those early failures the caller's
  // value is untouched.
  size = 0;
  std::vector<char> buffer(1 << 16);
  // The last read may stop at end of file with a partial buffer; gcount still reports those bytes,
  // so they are counted and hashed before the loop ends.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    size += got;
    EVP_DigestUpdate(context.get(), buffer.data(), got);
  }
  // bad() marks a read failure; end of file sets only eof and fail, which the loop expects.
  if (in.bad()) {
    error = "cannot read " + path;
    return "";
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  // Each byte gives two hex digits, high nibble first: SHA-256's 32 bytes give 64 characters.
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

std::string BuildRecordJson(const BuildRecord& record, const core::PackageSettings& s) {
  const auto password = [](const std::wstring& text) { return Json(text.empty() ? "" : "set"); };
  std::string components = "[";
  for (const std::wstring& folder : record.componentFolders) {
    // size() > 1 means an element already follows the bracket, so a comma goes before every
    // element but the first.
    components += (components.size() > 1 ? ", " : "") + Json(folder);
  }
  components += "]";
  std::string extra = "{";
  for (const auto& option : s.extraSetupOptions) {
    extra += (extra.size() > 1 ? ", " : "") + Json(option.first) + ": " + Json(option.second);
  }
  extra += "}";
  std::string text = "{\n";
  // Every field ends with a comma except the one marked last, which must be the final add call.
  const auto add = [&text](const char* name, const std::string& value, bool last = false) {
    text += std::string("  ") + Json(name) + ": " + value + (last ? "\n" : ",\n");
  };
  add("package", Json(record.packagePath));
  add("size", std::to_string(record.size));
  add("sha256", Json(record.sha256));
  add("trevalinVersion", Json(record.trevalinVersion));
  add("archiver", "{\"version\": " + Json(record.archiverVersion) +
                      ", \"sha256\": " + Json(record.archiverSha256) + "}");
  add("module", "{\"version\": " + Json(record.moduleVersion) +
                    ", \"sha256\": " + Json(record.moduleSha256) + "}");
  add("launcher", Json(s.launcher == core::LauncherKind::kNative ? "native" : "setup.vbs"));
  add("signed", Json(record.signedPackage));
  add("componentFolders", components);
  std::string options = "{";
  const auto option = [&options](const char* name, const std::string& value) {
    options += std::string(options.size() > 1 ? ", " : "") + Json(name) + ": " + value;
  };
  option("sourceFolder", Json(s.sourceFolder));
  option("outputPath", Json(s.outputPath));
  option("managed", Json(s.managed));
  option("firewall", Json(s.includeFirewall));
  option("patch", Json(s.includePatch));
  option("managementServerUrl", Json(s.managementServerUrl));
  option("componentsInPackage", Json(s.componentsInPackage));
  option("include32Bit", Json(s.include32Bit));
  option("include64Bit", Json(s.include64Bit));
  option("exploitPrevention", Json(s.includeExploitPrevention));
  option("silent", Json(s.silent));
  option("nonInteractive", Json(s.nonInteractive));
  option("primaryLocation", Json(s.primaryLocation));
  option("primaryUser", Json(s.primaryUser));
  option("primaryPassword", password(s.primaryPassword));
  option("useSecondaryLocation", Json(s.useSecondaryLocation));
  option("secondaryLocation", Json(s.secondaryLocation));
  option("secondaryUser", Json(s.secondaryUser));
  option("secondaryPassword", password(s.secondaryPassword));
  option("setupOptions", extra);
  option("signCertificate", Json(s.signCertificate));
  option("signKey", Json(s.signKey));
  option("signPkcs12", Json(s.signPkcs12));
  option("signTimestamp", Json(s.signTimestampUrl));
  options += "}";
  add("options", options, true);
  return text + "}\n";
}

// Runs the archiver with no arguments, its output going to a file in scratchFolder, then skips
// lines holding only spaces and carriage returns. Trailing spaces and carriage returns are trimmed
// from the first other line, and the file is removed once read.
std::string ArchiverVersion(const std::string& archiver, const std::string& scratchFolder) {
  const std::string output = scratchFolder + "/archiver-banner";
  platform::RunProgram({archiver}, nullptr, output);
  std::ifstream in(output);
  std::string line;
  while (std::getline(in, line) && line.find_first_not_of(" \r") == std::string::npos) {
  }
  in.close();
  std::remove(output.c_str());
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

}  // namespace pipeline
