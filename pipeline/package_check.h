// Reads a package without running any of it and tells what it holds: the module, the
// configuration block, whether the archive reads whole, what the package runs on the target with
// which options (password texts only as "set"), its components and its signature.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace pipeline {

struct PackageReport {
  // In the order found: "module", "block", "archive", "launcher", ...
  std::vector<std::pair<std::string, std::string>> items;
  bool sound = false;
  // Why the package is not sound; empty when it is.
  std::string reason;
};

// archiver is the 7-Zip archiver's path; certificate, when not empty, the certificate the
// signature must check out against.
PackageReport CheckPackage(const std::string& path, const std::string& certificate,
                           const std::string& archiver);

// The program runs of a setup script's bytes (single-byte, or UTF-16LE after its byte-order
// mark): ("setup program", its arguments) and ("update location", location, user, password,
// index), password texts as "set".
std::vector<std::pair<std::string, std::string>> SetupScriptRuns(const std::string& script);

std::string ReportText(const PackageReport& report);
std::string ReportJson(const PackageReport& report);

}  // namespace pipeline
