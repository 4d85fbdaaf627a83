/*
 * Parses a package file without running it. ReadPackageLayout reads a bounded head of the file,
 * and ReadModule walks its PE headers and section table through Bytes, checking offsets with Has
 * and Read. The block markers and the archive signature must then follow the module in that order.
 * The first failed check returns its reason and stops; an empty string means every part was found.
 * ReadConfigurationBlock compares a block with what ConfigurationBlock writes.
 */
#include "pipeline/package_layout.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

namespace pipeline {

namespace {

constexpr char kBlockStart[] = ";!@Install@!UTF-8!";
constexpr char kBlockEnd[] = ";!@InstallEnd@!";
constexpr char kArchiveSignature[] = "7z\xBC\xAF\x27\x1C";
constexpr std::size_t kArchiveSignatureLength = 6;
// Installer modules are a few hundred KiB and blocks a few lines: what lies beyond these bounds
// is not read as either.
constexpr std::uint64_t kModuleLimit = 8u << 20;
constexpr std::size_t kBlockLimit = 64u << 10;
constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
constexpr std::uint32_t kMaxSections = 96;  // the loader's own limit
constexpr std::uint32_t kResourceDirectory = 2;
constexpr std::uint32_t kCertificateDirectory = 4;

// Little-endian numbers read from a byte string that may be shorter than the caller hopes.
class Bytes {
 public:
  // Holds a reference, so the string must outlive this object. Number does no bounds check, so
  // every offset it reads is first covered by Has or Read.
  explicit Bytes(const std::string& bytes) : bytes_(bytes) {}
  bool Has(std::uint64_t offset, std::uint64_t length) const {
    // Compares length with what is left instead of adding offset + length, so an offset such as
    // 0xfffffff0 cannot wrap around and pass.
    return offset <= bytes_.size() && length <= bytes_.size() - offset;
  }
  std::uint32_t Number(std::uint64_t offset, int length) const {
    std::uint32_t value = 0;
    for (int i = length - 1; i >= 0; --i) {
      value = value << 8 | static_cast<unsigned char>(bytes_[offset + i]);
    }
    return value;
  }
  bool Read(std::uint64_t offset, int length, std::uint32_t& value) const {
    if (!Has(offset, length)) return false;
    value = Number(offset, length);
    return true;
  }
  const std::string& Text() const { return bytes_; }

 private:
  const std::string& bytes_;
};

std::string MachineName(std::uint32_t machine) {
  if (machine == 0x14c) return "i386";
  if (machine == 0x8664) return "x86-64";
  char text[8];
  std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(machine));
  return text;
}

struct Section {
  std::uint32_t virtualAddress, virtualSize, rawSize, rawOffset;
};

// The file offset of a relative virtual address, or false when no section holds it.
bool FileOffset(const std::vector<Section>& sections, std::uint32_t rva, std::uint64_t& offset) {
  for (const Section& s : sections) {
    // A section covers its virtual or raw size, whichever is larger. For example, address 0x1000
    // in a section at 0x1000 with raw offset 0x200 maps to file offset 0x200.
    const std::uint64_t extent = std::max(s.virtualSize, s.rawSize);
    if (rva >= s.virtualAddress && rva - s.virtualAddress < extent) {
      offset = std::uint64_t{s.rawOffset} + (rva - s.virtualAddress);
      return true;
    }
  }
  return false;
}

// The file version of the module's version resource: its fixed part, found by its signature
// inside the resource data.
std::string FileVersion(const Bytes& head, std::uint64_t start, std::uint64_t length) {
  if (!head.Has(start, 0)) return "";
  const std::uint64_t end = std::min<std::uint64_t>(start + length, head.Text().size());
  // Tries only 4-byte aligned positions, so a start of 0x201 begins at 0x204. Each candidate needs
  // 16 bytes, up to the end of the version words, inside both the resource data and the head.
  for (std::uint64_t at = (start + 3) & ~std::uint64_t{3}; at + 16 <= end; at += 4) {
    if (head.Number(at, 4) != kFixedFileInfoSignature) continue;
    const std::uint32_t high = head.Number(at + 8, 4), low = head.Number(at + 12, 4);
    return std::to_string(high >> 16) + "." + std::to_string(high & 0xffff) + "." +
           std::to_string(low >> 16) + "." + std::to_string(low & 0xffff);
  }
  return "";
}

// Fills the module's part of layout from the file's first bytes.
std::string ReadModule(const Bytes& head, PackageLayout& layout) {
  std::uint32_t peOffset = 0;
  if (head.Text().compare(0, 2, "MZ") != 0 || !head.Read(0x3c, 4, peOffset)) {
    return "it does not start with a Windows program";
  }
  if (!head.Has(peOffset, 24) || head.Text().compare(peOffset, 4, std::string("PE\0\0", 4)) != 0) {
    return "it does not start with a Windows program (no PE header)";
  }
  layout.machine = MachineName(head.Number(peOffset + 4, 2));
  const std::uint32_t sectionCount = head.Number(peOffset + 6, 2);
  const std::uint32_t optionalSize = head.Number(peOffset + 20, 2);
  const std::uint64_t optional = std::uint64_t{peOffset} + 24;
  std::uint32_t magic = 0, headersSize = 0;
  if (!head.Read(optional, 2, magic) || (magic != 0x10b && magic != 0x20b)) {
    return "its Windows program header is not one of a 32-bit or 64-bit program";
  }
  // The directory array starts 96 bytes into a PE32 optional header and 112 into a PE32+ one. Its
  // entry count sits in the 4 bytes just before it.
  const std::uint64_t directories = optional + (magic == 0x10b ? 96 : 112);
  std::uint32_t directoryCount = 0;
  // Every directory entry read later must lie inside the optional header. At most 16 entries are
  // counted, so even a count of 0xffffffff needs only 128 bytes.
  if (!head.Has(optional, optionalSize) || !head.Read(optional + 60, 4, headersSize) ||
      !head.Read(directories - 4, 4, directoryCount) || sectionCount > kMaxSections ||
      directories + 8ull * std::min<std::uint32_t>(directoryCount, 16) > optional + optionalSize) {
    return "its Windows program header is damaged";
  }
  std::vector<Section> sections;
  // The module ends where its headers or its furthest raw section data end; sections without raw
  // data are skipped. In the fixture, 0x200 header bytes and a section at 0x200 of 0x200 bytes
  // give 0x400.
  std::uint64_t moduleEnd = headersSize;
  for (std::uint32_t i = 0; i < sectionCount; ++i) {
    const std::uint64_t at = optional + optionalSize + 40ull * i;
    if (!head.Has(at, 40)) return "its Windows program's section table is damaged";
    const Section s{head.Number(at + 12, 4), head.Number(at + 8, 4), head.Number(at + 16, 4),
                    head.Number(at + 20, 4)};
    if (s.rawSize > 0) moduleEnd = std::max(moduleEnd, std::uint64_t{s.rawOffset} + s.rawSize);
    sections.push_back(s);
  }
  // The sums are 64-bit, so a raw size like 0xfffff000 lands past the file's end instead of
  // wrapping.
  if (moduleEnd > layout.fileSize) return "it ends inside its Windows program";
  layout.moduleSize = moduleEnd;

  auto directory = [&](std::uint32_t index, std::uint32_t& where, std::uint32_t& size) {
    where = size = 0;
    if (index >= directoryCount) return;
    where = head.Number(directories + 8 * index, 4);
    size = head.Number(directories + 8 * index + 4, 4);
  };
  std::uint32_t resourceRva, resourceSize, certificateOffset, certificateSize;
  directory(kResourceDirectory, resourceRva, resourceSize);
  std::uint64_t resourceOffset = 0;
  if (resourceSize > 0 && FileOffset(sections, resourceRva, resourceOffset)) {
    layout.moduleVersion = FileVersion(head, resourceOffset, resourceSize);
  }
  // The certificate table's place is a file offset, not an address.
  directory(kCertificateDirectory, certificateOffset, certificateSize);
  if (certificateSize > 0) {
    // The table must lie wholly after the module and inside the file. Its place relative to the
    // block is checked later, once the block's end is known.
    if (certificateOffset < moduleEnd ||
        std::uint64_t{certificateOffset} + certificateSize > layout.fileSize) {
      return "its signature lies outside the file or inside the program";
    }
    layout.signatureOffset = certificateOffset;
    layout.signatureSize = certificateSize;
  }
  return "";
}

}  // namespace

// Three CR LF separated lines between the two markers, the last with no line break.
// ReadConfigurationBlock compares blocks against this exact text.
std::string ConfigurationBlock(const std::string& executeFile) {
  return std::string(kBlockStart) + "\r\nInstallPath=\"%temp%\\trevalin_temp\"\r\nExecuteFile=\"" +
         executeFile + "\"\r\nProgress=\"No\"\r\n" + kBlockEnd;
}

std::string ReadPackageLayout(const std::string& path, PackageLayout& layout) {
  layout = PackageLayout{};
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return "it cannot be opened";
  const std::streamoff size = file.tellg();
  if (size < 0) return "it cannot be read";
  layout.fileSize = static_cast<std::uint64_t>(size);
  // Reads only enough for a module at its limit, a block at its limit and the archive signature;
  // anything after that is not read.
  std::string head(static_cast<std::size_t>(std::min(layout.fileSize, kModuleLimit + kBlockLimit +
                                                                           kArchiveSignatureLength)),
                   '\0');
  file.seekg(0);
  if (!file.read(&head[0], static_cast<std::streamsize>(head.size()))) return "it cannot be read";

  const Bytes bytes(head);
  const std::string moduleFault = ReadModule(bytes, layout);
  if (!moduleFault.empty()) return moduleFault;
  // Must come before the compare below. The head holds no more than the limits allow, and
  // std::string::compare throws std::out_of_range when its position lies past the string's end.
  if (layout.moduleSize > kModuleLimit) return "its Windows program is too large for a module";
  if (head.compare(layout.moduleSize, sizeof kBlockStart - 1, kBlockStart) != 0) {
    return "no configuration block follows its Windows program";
  }
  const std::size_t end = head.find(kBlockEnd, layout.moduleSize);
  if (end == std::string::npos || end - layout.moduleSize > kBlockLimit) {
    return "its configuration block has no end";
  }
  layout.archiveOffset = end + sizeof kBlockEnd - 1;
  layout.block = head.substr(layout.moduleSize, layout.archiveOffset - layout.moduleSize);
  if (head.compare(layout.archiveOffset, kArchiveSignatureLength, kArchiveSignature) != 0) {
    return "no 7-Zip archive follows its configuration block";
  }
  // The signature must not start before the archive, so it covers neither the module nor the
  // block. For example, a table at 0x400 over the fixture's block is refused here.
  if (layout.signatureSize > 0 && layout.signatureOffset < layout.archiveOffset) {
    return "its signature lies inside the program or its configuration block";
  }
  return "";
}

BlockContents ReadConfigurationBlock(const std::string& block) {
  BlockContents contents;
  const std::string key = "\r\nExecuteFile=\"";
  // Only the first ExecuteFile line counts, and it must follow a CR LF. Its value runs to the next
  // double quote; with no key or no closing quote the result stays empty and false.
  const std::size_t start = block.find(key);
  if (start == std::string::npos) return contents;
  const std::size_t valueStart = start + key.size();
  const std::size_t valueEnd = block.find('"', valueStart);
  if (valueEnd == std::string::npos) return contents;
  contents.executeFile = block.substr(valueStart, valueEnd - valueStart);
  // True only when the whole block equals, byte for byte, what ConfigurationBlock writes for this
  // value. A block with the same ExecuteFile but other lines gives false.
  contents.writtenByTrevalin = block == ConfigurationBlock(contents.executeFile);
  return contents;
}

}  // namespace pipeline
