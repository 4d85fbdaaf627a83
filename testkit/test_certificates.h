// Throw-away code-signing certificates made by openssl for tests that sign packages.
#pragma once

#include <string>

#include <boost/filesystem/path.hpp>

namespace testkit {

// Writes into folder: "pass" (the pass phrase and a line end), "publisher.pem" and
// "publisher.key" (the key protected by the pass phrase), "publisher.p12" (both, same pass
// phrase), and "stranger.pem" and "stranger.key" (no pass phrase). Answers an empty string,
// else openssl's complaint.
std::string MakeTestCertificates(const boost::filesystem::path& folder,
                                 const std::string& passphrase);

}  // namespace testkit
