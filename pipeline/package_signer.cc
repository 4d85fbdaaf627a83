/*
 * Builds osslsigncode argument vectors for signing and for checking a file, runs the tool through
 * platform::RunProgram, and turns its exit code into a reason that is empty on success. Sign and
 * Verify both go through Run. When a message folder is set, Run sends the tool's output to a
 * numbered file there, reads it back, deletes it, and appends its lines to any failure reason.
 */
#include "pipeline/package_signer.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <utility>
#include <vector>

#include "platform/process.h"

namespace pipeline {

namespace {

// Reads at most the first 4096 bytes and cuts the string to what was read, so a missing file gives
// an empty string and longer output is cut off.
std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text(4096, '\0');
  in.read(&text[0], static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

// The tool's lines joined by "; ", without its closing success or failure word.
std::string OneLine(const std::string& text) {
  std::string joined;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    // Trailing carriage returns and spaces are trimmed first, so CRLF output matches the bare
    // words; for example "Error: x\r\nFailed\n" gives "Error: x".
    if (!line.empty() && line != "Failed" && line != "Succeeded") {
      joined += (joined.empty() ? "" : "; ") + line;
    }
    start = end + 1;
  }
  return joined;
}

}  // namespace

PackageSigner::PackageSigner(std::string signTool, SigningIdentity identity,
                             std::function<void()> betweenPolls, std::string messageFolder)
    : signTool(std::move(signTool)),
      identity(std::move(identity)),
      betweenPolls(std::move(betweenPolls)),
      messageFolder(std::move(messageFolder)) {}

std::string PackageSigner::Run(const std::vector<std::string>& arguments, const char* what) const {
  std::string messages;
  unsigned long code = 0;
  if (messageFolder.empty()) {
    code = platform::RunProgram(arguments, betweenPolls);
  } else {
    // runs is mutable so that this const method can number each message file: the first run uses
    // osslsigncode-1, the next osslsigncode-2, keeping one signer's runs apart.
    const std::string messageFile = messageFolder + "/osslsigncode-" + std::to_string(++runs);
    code = platform::RunProgram(arguments, betweenPolls, messageFile);
    messages = OneLine(ReadSmallFile(messageFile));
    std::remove(messageFile.c_str());
  }
  if (code == 0) return "";
  // A stop exit code counts as stopped only when a stop was requested; otherwise it reads like any
  // other failure, e.g. "signing failed (osslsigncode ended with 1): <messages>".
  if (code == platform::kStoppedExitCode && platform::StopRequested()) {
    return std::string(what) + " was stopped";
  }
  return std::string(what) + " failed (osslsigncode ended with " + std::to_string(code) + ")" +
         (messages.empty() ? "" : ": " + messages);
}

std::string PackageSigner::Sign(const std::string& input, const std::string& output) const {
  if (input == output) return "the signed copy must be another file";
  // osslsigncode never overwrites; saying so here names the cause.
  if (::access(output.c_str(), F_OK) == 0) return "the signed copy's place is taken: " + output;
  std::vector<std::string> arguments = {signTool, "sign"};
  // A PKCS#12 file takes precedence: when it is set, certificate and key are not passed even if
  // they are filled in too.
  if (!identity.pkcs12.empty()) {
    arguments.insert(arguments.end(), {"-pkcs12", identity.pkcs12});
  } else if (!identity.certificate.empty() && !identity.key.empty()) {
    arguments.insert(arguments.end(), {"-certs", identity.certificate, "-key", identity.key});
  } else {
    return "no certificate and key, or PKCS#12 file, to sign with";
  }
  // Without -readpass the tool would ask on the terminal and wait.
  if (!identity.passphraseFile.empty()) {
    arguments.insert(arguments.end(), {"-readpass", identity.passphraseFile});
  }
  arguments.insert(arguments.end(), {"-h", "sha256"});
  if (!identity.timestampUrl.empty()) arguments.insert(arguments.end(), {"-ts", identity.timestampUrl});
  // Zero is a valid fixed time; only a negative value leaves the time to the tool.
  if (identity.signingTime >= 0) {
    arguments.insert(arguments.end(), {"-time", std::to_string(identity.signingTime)});
  }
  arguments.insert(arguments.end(), {"-in", input, "-out", output});
  return Run(arguments, "signing");
}

std::string PackageSigner::Verify(const std::string& path, const std::string& caFile) const {
  return Run({signTool, "verify", "-CAfile", caFile, "-in", path}, "the signature's check");
}

}  // namespace pipeline
