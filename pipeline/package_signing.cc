/*
 * Checks the signing settings, reads SOURCE_DATE_EPOCH for reproducible runs, gives file trees
 * fixed times, and drives a PackageSigner for one packaging run through RunSigning. The
 * constructor validates the settings, makes a private folder and settles the pass phrase file,
 * either from the settings or written there from the environment. Only then does it create the
 * signer; if any step fails, problem holds the reason and both signing methods return it. Each
 * signing writes a temporary copy and renames it over the destination only after every check has
 * passed, deleting the copy otherwise.
 */
#include "pipeline/package_signing.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <boost/filesystem/operations.hpp>

#include "core/host_path.h"
#include "platform/private_folder.h"
#include "platform/process.h"

namespace pipeline {

const char kPassphraseVariable[] = "TREVALIN_SIGN_PASSPHRASE";

namespace {

std::string Host(const std::wstring& path) { return core::HostPath(path).string(); }

std::string SystemReason(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// Writes text as a new file readable and writable by its owner only.
bool WritePrivateFile(const std::string& path, const std::string& text) {
  // O_CREAT with O_EXCL fails when anything already exists at the path, and O_NOFOLLOW refuses a
  // symbolic link there, so the text only goes into a file this call created, with mode 0600.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  // A write returning zero or an error other than EINTR ends the loop; the result is true only
  // when every byte went out and close succeeded.
  return ::close(fd) == 0 && written == text.size();
}

}  // namespace

std::string SigningSettingsProblem(const core::PackageSettings& settings) {
  // The checks run in order and the first failing one answers: both key forms, then a missing
  // certificate, then a missing key, then unreadable files. For example, a PKCS#12 file without a
  // certificate gets the second message.
  if (!settings.signPkcs12.empty() && !settings.signKey.empty()) {
    return "give the key either as a PEM key (-signkey) or in a PKCS#12 file (-signpkcs12), not both";
  }
  if (settings.signCertificate.empty()) {
    return settings.signPkcs12.empty()
               ? "a signing key needs its certificate (-signcert)"
               : "a PKCS#12 file needs the certificate (-signcert) that the signed package is "
                 "checked against";
  }
  if (settings.signKey.empty() && settings.signPkcs12.empty()) {
    return "a signing certificate needs its key (-signkey or -signpkcs12)";
  }
  const struct {
    const std::wstring& path;
    const char* what;
  } files[] = {{settings.signCertificate, "the signing certificate"},
               {settings.signKey, "the signing key"},
               {settings.signPkcs12, "the PKCS#12 file"},
               {settings.signPassphraseFile, "the pass phrase file"}};
  for (const auto& file : files) {
    if (!file.path.empty() && ::access(Host(file.path).c_str(), R_OK) != 0) {
      return SystemReason(std::string("cannot read ") + file.what, Host(file.path));
    }
  }
  return "";
}

long long SourceDateEpoch() {
  const char* text = std::getenv("SOURCE_DATE_EPOCH");
  if (text == nullptr || *text == '\0') return -1;
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  // Trailing text, an out-of-range number or a negative value gives -1: "1700000000" gives
  // 1700000000, while "17x" or "-5" gives -1.
  if (errno != 0 || *end != '\0' || value < 0) return -1;
  return value;
}

namespace {

timespec gTreeTime;
std::string gTreeError;

int SetEntryTime(const char* path, const struct stat*, int, struct FTW*) {
  const timespec times[2] = {gTreeTime, gTreeTime};
  // AT_SYMLINK_NOFOLLOW sets a link's own time, matching FTW_PHYS; access and modification times
  // both get whole seconds with zero nanoseconds. A nonzero return stops the walk.
  if (::utimensat(AT_FDCWD, path, times, AT_SYMLINK_NOFOLLOW) != 0) {
    gTreeError = SystemReason("cannot set the time of", path);
    return 1;
  }
  return 0;
}

}  // namespace

std::string SetTreeTimes(const std::string& folder, long long seconds) {
  // nftw offers no context pointer; a run sets times from one thread only.
  gTreeTime = {static_cast<time_t>(seconds), 0};
  gTreeError.clear();
  // nftw may hold up to 16 descriptors open. A callback failure has already stored its reason, so
  // only a failure of the walk itself gets the generic one.
  if (::nftw(folder.c_str(), SetEntryTime, 16, FTW_PHYS) != 0 && gTreeError.empty()) {
    gTreeError = SystemReason("cannot walk", folder);
  }
  return gTreeError;
}

RunSigning::RunSigning(const core::PackageSettings& settings, const std::string& privateRoot,
                       const std::function<void()>& pump,
                       const std::function<void(const std::string&)>& noteLeftover)
    : problem(SigningSettingsProblem(settings)), certificate(Host(settings.signCertificate)),
      pump(pump) {
  if (!problem.empty()) return;
  std::string errorText;
  privateFolder = platform::CreateUniqueFolder(privateRoot + "/.trevalin_sign-XXXXXX", errorText);
  if (privateFolder.empty()) {
    problem = "cannot make a private folder for signing in " + privateRoot + ": " + errorText;
    return;
  }
  // The caller learns the folder before the pass phrase or any message is written into it.
  if (noteLeftover) noteLeftover(privateFolder);

  SigningIdentity identity;
  identity.certificate = certificate;
  identity.key = Host(settings.signKey);
  identity.pkcs12 = Host(settings.signPkcs12);
  identity.timestampUrl = Host(settings.signTimestampUrl);
  identity.signingTime = SourceDateEpoch();
  // A pass phrase file from the settings takes precedence over the environment variable.
  if (!settings.signPassphraseFile.empty()) {
    identity.passphraseFile = Host(settings.signPassphraseFile);
  } else if (const char* passphrase = std::getenv(kPassphraseVariable)) {
    // osslsigncode reads a pass phrase only from a file or its command line, where every user
    // could see it: a file of the running user's alone, gone with this object.
    identity.passphraseFile = privateFolder + "/passphrase";
    // The line break ends the first line, which is where the pass phrase is read from.
    if (!WritePrivateFile(identity.passphraseFile, std::string(passphrase) + "\n")) {
      problem = SystemReason("cannot write the pass phrase file", identity.passphraseFile);
      return;
    }
    passphraseFromEnvironment = true;
  }
  // The signer is made last, so its presence means every earlier step succeeded.
  signer = std::make_unique<PackageSigner>(TREVALIN_SIGN_TOOL, std::move(identity), pump,
                                           privateFolder);
}

RunSigning::~RunSigning() {
  if (privateFolder.empty()) return;
  boost::system::error_code ignored;
  // Errors are ignored; removing the folder takes the pass phrase file and any message files left
  // by the runs.
  boost::filesystem::remove_all(privateFolder, ignored);
}

std::string RunSigning::SignInPlace(const std::string& path) const {
  if (!signer) return problem;
  struct stat original {};
  if (::stat(path.c_str(), &original) != 0) return SystemReason("cannot examine", path);
  // Beside the program, so that the rename stays on one file system; the folder it is in goes
  // with the run whatever happens.
  const std::string signedCopy = path + ".signed";
  // A copy left by an earlier run is deleted first, because Sign refuses an output that exists.
  std::remove(signedCopy.c_str());
  std::string reason = signer->Sign(path, signedCopy);
  // The copy gets the original's permission bits, setuid, setgid and sticky included, before it
  // replaces the original.
  if (reason.empty() && ::chmod(signedCopy.c_str(), original.st_mode & 07777) != 0) {
    reason = SystemReason("cannot set the permissions of", signedCopy);
  }
  // rename replaces the file in one step on one file system, so path holds either the old or the
  // signed program.
  if (reason.empty() && std::rename(signedCopy.c_str(), path.c_str()) != 0) {
    reason = SystemReason("cannot replace", path);
  }
  if (!reason.empty()) std::remove(signedCopy.c_str());
  return reason;
}

std::string RunSigning::SignAndPlace(const std::string& joined, const std::string& workFolder,
                                     const std::string& archiver, const std::string& target) const {
  if (!signer) return problem;
  struct stat original {};
  if (::stat(joined.c_str(), &original) != 0) return SystemReason("cannot examine", joined);
  const std::string signedPackage = workFolder + "/signed.exe";
  std::string reason = signer->Sign(joined, signedPackage);
  // Each step runs only if the one before succeeded, so the first reason found is the one
  // returned.
  if (reason.empty()) reason = signer->Verify(signedPackage, certificate);
  if (reason.empty()) {
    // The archive must still read whole behind the signature.
    const unsigned long code = platform::RunProgram(
        {archiver, "t", signedPackage}, pump, privateFolder + "/archive-test");
    std::remove((privateFolder + "/archive-test").c_str());
    if (code != 0) {
      reason = "the signed package's archive does not read back (the archiver ended with " +
               std::to_string(code) + ")";
    }
  }
  if (reason.empty()) {
    const int fd = ::open(signedPackage.c_str(), O_RDONLY | O_CLOEXEC);
    // fsync puts the signed bytes on disk before the rename makes them visible at target.
    const bool onDisk = fd >= 0 && ::fchmod(fd, original.st_mode & 07777) == 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (!onDisk) reason = SystemReason("cannot put on disk", signedPackage);
  }
  if (reason.empty() && std::rename(signedPackage.c_str(), target.c_str()) != 0) {
    reason = SystemReason("cannot move the signed package to", target);
  }
  // On any failure the signed package is deleted and target stays as it was.
  if (!reason.empty()) std::remove(signedPackage.c_str());
  return reason;
}

}  // namespace pipeline
