// The signing of one packaging run: the settings' certificate and key checked before anything is
// signed, the key's pass phrase taken from the environment into a private file for osslsigncode
// to read, the package's Windows programs signed in place, and the joined package signed,
// checked and only then moved to its place.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/package_settings.h"
#include "pipeline/package_signer.h"

namespace pipeline {

// The environment variable that may hold the key's pass phrase.
extern const char kPassphraseVariable[];

// Why the settings cannot sign (a key without its certificate, a file that cannot be read...),
// or an empty string when they can.
std::string SigningSettingsProblem(const core::PackageSettings& settings);

// The signing time of reproducible runs: SOURCE_DATE_EPOCH when it holds a whole number of
// seconds, else -1 (now).
long long SourceDateEpoch();

// Gives folder and every entry below it (symbolic links themselves, not their targets) the
// modification and access time `seconds`, so that archives of equal trees are equal. Answers an
// empty string, else the reason.
std::string SetTreeTimes(const std::string& folder, long long seconds);

class RunSigning {
 public:
  // privateRoot is where a private folder is made for osslsigncode's messages and, when the
  // pass phrase comes from the environment, its file; noteLeftover learns that folder before
  // anything is written to it. pump runs while osslsigncode works.
  RunSigning(const core::PackageSettings& settings, const std::string& privateRoot,
             const std::function<void()>& pump,
             const std::function<void(const std::string&)>& noteLeftover);
  // Removes the private folder with the pass phrase file.
  ~RunSigning();
  RunSigning(const RunSigning&) = delete;
  RunSigning& operator=(const RunSigning&) = delete;

  // Empty when ready to sign, else the reason it is not.
  const std::string& Problem() const { return problem; }
  // Whether the pass phrase came from the environment.
  bool PassphraseFromEnvironment() const { return passphraseFromEnvironment; }

  // Replaces the program at path by a signed copy with the same permissions. Answers an empty
  // string, else the reason.
  std::string SignInPlace(const std::string& path) const;
  // Signs the joined package into workFolder, checks the signature against the certificate,
  // test-reads the archive with the archiver and moves the package onto target (on the file
  // system of workFolder). target is touched only when every step succeeded.
  std::string SignAndPlace(const std::string& joined, const std::string& workFolder,
                           const std::string& archiver, const std::string& target) const;

 private:
  std::string problem;
  std::string privateFolder;
  bool passphraseFromEnvironment = false;
  std::string certificate;
  std::function<void()> pump;
  std::unique_ptr<PackageSigner> signer;
};

}  // namespace pipeline
