/*
 * Builds test inputs byte by byte. PutNumber writes little-endian fields into a string that grows
 * as needed. TestModule::Bytes lays out a minimal PE image whose fields the layout reader reads
 * back. TestPackage appends a block, the archive signature and filler to a module.
 */
#include "pipeline/package_fixture.h"

namespace pipeline {

void PutNumber(std::string& bytes, std::size_t offset, std::uint32_t value, int length) {
  if (bytes.size() < offset + length) bytes.resize(offset + length, '\0');
  for (int i = 0; i < length; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i) & 0xff);
}

std::string TestModule::Bytes() const {
  std::string b(0x400, '\0');
  b[0] = 'M';
  b[1] = 'Z';
  PutNumber(b, 0x3c, 0x80, 4);
  b.replace(0x80, 4, std::string("PE\0\0", 4));
  // Each size holds exactly 16 directories of 8 bytes: 96 + 128 = 224 (0xe0) for PE32, and 112 +
  // 128 = 240 (0xf0) for PE32+.
  const std::uint32_t optionalSize = wide ? 0xf0 : 0xe0;
  PutNumber(b, 0x84, machine, 2);
  PutNumber(b, 0x86, sectionCount, 2);
  PutNumber(b, 0x94, optionalSize, 2);
  const std::size_t optional = 0x98;
  PutNumber(b, optional, wide ? 0x20b : 0x10b, 2);
  PutNumber(b, optional + 60, 0x200, 4);  // size of the headers
  const std::size_t directories = optional + (wide ? 112 : 96);
  PutNumber(b, directories - 4, 16, 4);
  PutNumber(b, directories + 8 * 2, 0x1000, 4);  // resources
  PutNumber(b, directories + 8 * 2 + 4, 0x200, 4);
  PutNumber(b, directories + 8 * 4, certificateOffset, 4);
  PutNumber(b, directories + 8 * 4 + 4, certificateSize, 4);
  const std::size_t section = optional + optionalSize;
  b.replace(section, 5, ".rsrc");
  PutNumber(b, section + 8, 0x200, 4);
  PutNumber(b, section + 12, 0x1000, 4);
  PutNumber(b, section + 16, sectionRawSize, 4);
  PutNumber(b, section + 20, 0x200, 4);
  // The resource address 0x1000 maps through the section to file offset 0x200, so the reader finds
  // the fixed part at 0x210; its two version words give 26.2 and 3.4.
  PutNumber(b, 0x210, 0xFEEF04BD, 4);
  PutNumber(b, 0x218, 26 << 16 | 2, 4);
  PutNumber(b, 0x21c, 3 << 16 | 4, 4);
  return b;
}

std::string TestPackage(const std::string& module, const std::string& block) {
  return module + block + std::string("7z\xBC\xAF\x27\x1C", 6) + std::string(100, 'a');
}

}  // namespace pipeline
