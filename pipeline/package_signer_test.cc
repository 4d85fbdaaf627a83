/*
 * Tests PackageSigner against the sign tool on a package built by the fixture, with certificates
 * generated fresh in a scratch folder for each test. They check that both key forms and a fixed
 * signing time give a signature that verifies against the publisher's certificate but not a
 * stranger's. They also check that an existing output is not overwritten and that the signature
 * lands after the archive. Finally, equal times must give identical bytes, bad keys or pass
 * phrases must be refused, and a flipped byte must break the check.
 */
#include "pipeline/package_signer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipeline/package_fixture.h"
#include "pipeline/package_layout.h"
#include "testkit/scratch_folder.h"
#include "testkit/test_certificates.h"

namespace pipeline {

namespace {

using testkit::ReadBytes;
using testkit::ScratchFolder;
using testkit::WriteBytes;

// Blanks and embedded double quotes check that the pass phrase reaches the tool intact through its
// file.
constexpr char kPassphrase[] = "Sign-Pass 1 \"quoted\"";

// Throw-away certificates made by openssl for each test: the publisher's (its key protected by
// kPassphrase, also as PKCS#12) and a stranger's.
class PackageSignerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(testkit::MakeTestCertificates(scratch.path(), kPassphrase), "");
    WriteBytes(File("wrong-pass"), "not the pass phrase\n");
    WriteBytes(File("package.exe"), TestPackage(TestModule{}.Bytes()));
  }

  std::string File(const std::string& name) const { return (scratch.path() / name).string(); }

  SigningIdentity Pem(const std::string& name, const std::string& pass) const {
    SigningIdentity identity;
    identity.certificate = File(name + ".pem");
    identity.key = File(name + ".key");
    // An empty pass name leaves passphraseFile empty, so no -readpass is passed and the key is
    // used as if it had none.
    if (!pass.empty()) identity.passphraseFile = File(pass);
    return identity;
  }

  ScratchFolder scratch;
};

TEST_F(PackageSignerTest, SignsWithPemOrPkcs12AndTheSignatureChecksOut) {
  SigningIdentity pkcs12;
  pkcs12.pkcs12 = File("publisher.p12");
  pkcs12.passphraseFile = File("pass");
  SigningIdentity fixedTime = Pem("publisher", "pass");
  fixedTime.signingTime = 1700000000;
  const struct {
    const char* name;
    SigningIdentity identity;
  } cases[] = {
      {"PEM", Pem("publisher", "pass")},
      {"PKCS#12", pkcs12},
      {"fixed time", fixedTime},
  };
  // Each case signs into its own file named after the case, so the cases never collide within the
  // one scratch folder.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PackageSigner signer(TREVALIN_SIGN_TOOL, c.identity);
    const std::string signedPackage = File(std::string(c.name) + ".exe");
    ASSERT_EQ(signer.Sign(File("package.exe"), signedPackage), "");
    EXPECT_EQ(signer.Verify(signedPackage, File("publisher.pem")), "");
    EXPECT_NE(signer.Verify(signedPackage, File("stranger.pem")), "");
    // The signed copy exists from the Sign above, so a second Sign onto it must be refused.
    EXPECT_NE(signer.Sign(File("package.exe"), signedPackage), "") << "overwrote a file";
    // The signature follows the archive; module, block and archive keep their places.
    PackageLayout before, after;
    ASSERT_EQ(ReadPackageLayout(File("package.exe"), before), "");
    ASSERT_EQ(ReadPackageLayout(signedPackage, after), "");
    EXPECT_EQ(after.archiveOffset, before.archiveOffset);
    // The signature must begin at or after the unsigned file's end, so every byte before it keeps
    // its place.
    EXPECT_GE(after.signatureOffset, before.fileSize);
    EXPECT_GT(after.signatureSize, 0u);
  }
}

TEST_F(PackageSignerTest, TheSameTimeGivesTheSameSignature) {
  SigningIdentity identity = Pem("publisher", "pass");
  identity.signingTime = 1700000000;
  const PackageSigner signer(TREVALIN_SIGN_TOOL, identity);
  // Both copies use the same fixed time and no timestamp server, and the test expects them to be
  // byte for byte equal.
  ASSERT_EQ(signer.Sign(File("package.exe"), File("a.exe")), "");
  ASSERT_EQ(signer.Sign(File("package.exe"), File("b.exe")), "");
  EXPECT_EQ(ReadBytes(File("a.exe")), ReadBytes(File("b.exe")));
}

TEST_F(PackageSignerTest, RefusesToSignWithoutTheRightKeyOrPassphrase) {
  // The publisher's certificate paired with the stranger's key, and no pass phrase file.
  SigningIdentity mismatched = Pem("publisher", "");
  mismatched.key = File("stranger.key");
  const struct {
    const char* name;
    SigningIdentity identity;
  } cases[] = {
      {"wrong pass phrase", Pem("publisher", "wrong-pass")},
      {"key of another certificate", mismatched},
      {"nothing to sign with", SigningIdentity{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PackageSigner signer(TREVALIN_SIGN_TOOL, c.identity);
    EXPECT_NE(signer.Sign(File("package.exe"), File(std::string(c.name) + ".exe")), "");
  }
}

TEST_F(PackageSignerTest, AChangedByteBreaksTheSignature) {
  const PackageSigner signer(TREVALIN_SIGN_TOOL, Pem("publisher", "pass"));
  ASSERT_EQ(signer.Sign(File("package.exe"), File("signed.exe")), "");
  std::string bytes = ReadBytes(File("signed.exe"));
  PackageLayout layout;
  ASSERT_EQ(ReadPackageLayout(File("signed.exe"), layout), "");
  // Flipping one bit inside the archive after signing must make the check fail against the
  // certificate that passed before.
  bytes[layout.archiveOffset + 10] ^= 1;
  WriteBytes(File("signed.exe"), bytes);
  EXPECT_NE(signer.Verify(File("signed.exe"), File("publisher.pem")), "");
}

}  // namespace

}  // namespace pipeline
