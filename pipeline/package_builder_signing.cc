// The signing and reproducibility steps of a packaging run's archive step: the Windows programs
// signed and every entry's time fixed before archiving, the joined package signed, checked and
// moved into place.
#include <string>

#include <boost/filesystem/operations.hpp>

#include "core/host_path.h"
#include "launcher/launcher_data.h"
#include "pipeline/package_builder.h"
#include "pipeline/package_signing.h"
#include "platform/text_encoding.h"

namespace pipeline {

bool PackageBuilder::SigningStarted(const RunSigning& signing) {
  if (!signing.Problem().empty()) {
    Tell(L"Cannot sign the package: " + platform::WideFromAnsi(signing.Problem()));
    return false;
  }
  if (signing.PassphraseFromEnvironment()) {
    log << "Signing pass phrase taken from the environment variable"
        << platform::WideFromAnsi(kPassphraseVariable) << "\n";
  }
  return true;
}

// The package's Windows programs are signed before they are archived: a signature made after
// the join covers the package, not the programs it unpacks.
bool PackageBuilder::SignPrograms(const RunSigning& signing) {
  for (const std::wstring& name : {std::wstring(L"Retarget.exe"),
                                   std::wstring(launcher::kLauncherProgramName)}) {
    const boost::filesystem::path program = core::HostPath(tempFolder) / core::HostPath(name);
    if (!boost::filesystem::is_regular_file(program)) continue;
    const std::string reason = signing.SignInPlace(program.string());
    if (!reason.empty()) {
      Tell(L"Failed to sign " + name + L": " + platform::WideFromAnsi(reason));
      return false;
    }
    log << "Signed" << name << "\n";
  }
  return true;
}

bool PackageBuilder::PrepareContent(const RunSigning* signing) {
  if (signing != nullptr && !SignPrograms(*signing)) return false;
  // With SOURCE_DATE_EPOCH every entry gets that time, so equal inputs give an equal archive.
  const long long epoch = SourceDateEpoch();
  if (epoch < 0) return true;
  const std::string reason = SetTreeTimes(core::HostPath(tempFolder).string(), epoch);
  if (!reason.empty()) {
    Tell(L"Cannot fix the times of the package's files: " + platform::WideFromAnsi(reason));
    return false;
  }
  log << "Times of the package's files set to SOURCE_DATE_EPOCH" << std::to_wstring(epoch) << "\n";
  return true;
}

bool PackageBuilder::PlaceSignedPackage(const RunSigning& signing, const std::wstring& joined,
                                        const std::string& workFolder,
                                        const std::wstring& target) {
  log << "About to sign the package and move it to" << target << "\n";
  const std::string reason =
      signing.SignAndPlace(core::HostPath(joined).string(), workFolder,
                           core::HostPath(utilityPath).string(), core::HostPath(target).string());
  if (!reason.empty()) {
    Tell(L"Failed to sign the package: " + platform::WideFromAnsi(reason));
    return false;
  }
  log << "Signed the package, checked its signature against" << settings.signCertificate
      << "and test-read its archive" << "\n";
  return true;
}

}  // namespace pipeline
