// Package files for the tests, made byte by byte: a small Windows program as the loader reads it,
// and a package of such a module, a configuration block and the start of an archive.
#pragma once

#include <cstdint>
#include <string>

#include "pipeline/package_layout.h"

namespace pipeline {

// Writes value's `length` low bytes, little-endian, at offset, growing bytes as needed.
void PutNumber(std::string& bytes, std::size_t offset, std::uint32_t value, int length);

// DOS header, PE header, optional header with 16 directories, one section at 0x200 of 0x200
// bytes holding the version resource's fixed part (file version 26.2.3.4): 0x400 bytes in all.
struct TestModule {
  std::uint32_t machine = 0x14c;
  bool wide = false;  // PE32+
  std::uint32_t sectionCount = 1;
  std::uint32_t sectionRawSize = 0x200;
  std::uint32_t certificateOffset = 0, certificateSize = 0;

  std::string Bytes() const;
};

// module, block, the archive signature and 100 bytes standing for the archive's body.
std::string TestPackage(const std::string& module,
                        const std::string& block = ConfigurationBlock("setup.vbs"));

}  // namespace pipeline
