/*
 * Makes the certificates by running openssl once per command, in a fixed order: first a
 * self-signed code-signing certificate and key for each of the two names, then a PKCS#12 bundle of
 * the publisher pair. Each later command reads files that the earlier ones wrote.
 */
#include "testkit/test_certificates.h"

#include <vector>

#include "testkit/run_program.h"
#include "testkit/scratch_folder.h"

namespace testkit {

std::string MakeTestCertificates(const boost::filesystem::path& folder,
                                 const std::string& passphrase) {
  const auto file = [&folder](const std::string& name) { return (folder / name).string(); };
  WriteBytes(file("pass"), passphrase + "\n");
  // openssl reads the second line of a file named for both pass phrases as the second one.
  WriteBytes(file("pass-copy"), passphrase + "\n");
  std::vector<std::vector<std::string>> commands;
  // The publisher key is encrypted under the pass phrase file, while the stranger key is written
  // unencrypted through -noenc.
  for (const std::string name : {"publisher", "stranger"}) {
    std::vector<std::string> arguments = {
        "req", "-x509", "-newkey", "rsa:2048", "-days", "2", "-subj", "/CN=Trevalin test " + name,
        "-addext", "extendedKeyUsage=codeSigning", "-keyout", file(name + ".key"), "-out",
        file(name + ".pem")};
    if (name == "publisher") {
      arguments.insert(arguments.end(), {"-passout", "file:" + file("pass")});
    } else {
      arguments.push_back("-noenc");
    }
    commands.push_back(arguments);
  }
  commands.push_back({"pkcs12", "-export", "-in", file("publisher.pem"), "-inkey",
                      file("publisher.key"), "-passin", "file:" + file("pass"), "-passout",
                      "file:" + file("pass-copy"), "-out", file("publisher.p12")});
  for (const auto& arguments : commands) {
    const ProgramResult result = RunProgram("/usr/bin/openssl", arguments);
    // The first failing command stops the run, and its standard error becomes the answer; files
    // already written stay in the folder.
    if (result.exitCode != 0) return result.err;
  }
  return "";
}

}  // namespace testkit
