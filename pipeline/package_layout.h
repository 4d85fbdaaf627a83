// The parts of a package file as the join puts them together: the installer self-extractor module
// (a Windows program), the configuration block that tells it what to run, the 7-Zip archive, and
// an Authenticode signature after them when the package was signed. Written by the archive step
// and read back, without running anything, by the package check.
#pragma once

#include <cstdint>
#include <string>

namespace pipeline {

// The configuration block that makes the package unpack itself into %temp%\trevalin_temp and run
// executeFile from there. Lines end with CR LF; the last line has none.
std::string ConfigurationBlock(const std::string& executeFile);

struct PackageLayout {
  std::uint64_t fileSize = 0;
  // The module: "i386", "x86-64" or the machine number ("0x01c4"); its file version
  // ("26.2.0.0", empty when it carries none); its length, which is where the block starts.
  std::string machine;
  std::string moduleVersion;
  std::uint64_t moduleSize = 0;
  // The block from its first marker to its end marker, both included.
  std::string block;
  std::uint64_t archiveOffset = 0;
  // Where the module's certificate table says the signature lies; both 0 when unsigned.
  std::uint64_t signatureOffset = 0;
  std::uint64_t signatureSize = 0;
};

// Reads path's module headers, block and the archive's start. Answers an empty string when the
// file holds a module, a block and an archive in that order (layout filled in), else the reason
// it is not a package, in words for the administrator. Never trusts a size or offset in the
// file: every one is checked against the file's length first.
std::string ReadPackageLayout(const std::string& path, PackageLayout& layout);

// What a block asks the module to do: the program it runs (ExecuteFile), and whether the block is
// exactly one that the archive step writes for that program.
struct BlockContents {
  std::string executeFile;
  bool writtenByTrevalin = false;
};
BlockContents ReadConfigurationBlock(const std::string& block);

}  // namespace pipeline
