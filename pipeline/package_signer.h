// Authenticode signatures for the Windows programs of a package and for the package itself, made
// and checked by osslsigncode, which is started with an argument vector (no shell). The key's
// pass phrase reaches it only through a file that it reads, never on its command line.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace pipeline {

struct SigningIdentity {
  // Either a PEM certificate (chain) with its PEM key, or a PKCS#12 file holding both.
  std::string certificate;
  std::string key;
  std::string pkcs12;
  // A file whose first line is the key's pass phrase; empty when the key has none.
  std::string passphraseFile;
  // A timestamp server's address; empty for none.
  std::string timestampUrl;
  // The signing time as seconds since 1970, for reproducible signatures; negative for now.
  long long signingTime = -1;
};

class PackageSigner {
 public:
  // signTool is osslsigncode's path; betweenPolls runs while it works (the caller's pump).
  // messageFolder, when given, receives what osslsigncode says (kept off this program's own
  // output) for as long as it runs; a failure's reason then ends with its words.
  PackageSigner(std::string signTool, SigningIdentity identity,
                std::function<void()> betweenPolls = {}, std::string messageFolder = {});

  // Writes a signed copy of input as output, a file that must not exist yet. Answers an empty string,
  // else the reason the signature was not made.
  std::string Sign(const std::string& input, const std::string& output) const;
  // Checks that path carries a signature that is intact and made with a certificate that chains
  // to caFile. Answers an empty string, else the reason.
  std::string Verify(const std::string& path, const std::string& caFile) const;

 private:
  std::string Run(const std::vector<std::string>& arguments, const char* what) const;

  std::string signTool;
  SigningIdentity identity;
  std::function<void()> betweenPolls;
  std::string messageFolder;
  mutable int runs = 0;
};

}  // namespace pipeline
