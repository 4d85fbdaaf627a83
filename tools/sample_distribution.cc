#include "tools/sample_distribution.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <vector>

#include <boost/filesystem/operations.hpp>

namespace fs = boost::filesystem;

namespace tools {
namespace {

const char* const kComponents[] = {"vfl", "zap", "zapper", "korxp", "dfn", "dfn64",
                                   "ptk", "ptk64", "qmx", "fwl", "netx", "netx64"};
const char* const kBulkComponents[] = {"vfl", "zap", "zapper", "korxp", "dfn", "dfn64"};
const char* const kXgrdFolders[] = {"xgrd", "scrub", "xgrd64", "scrub64"};

// Stands in for the suite's setup program: accepts every option the package's setup script
// passes and tells what it was given.
const char kSetupStandIn[] =
    "#!/bin/sh\n"
    "# Stand-in for the suite's setup program: accepts any options and lists them.\n"
    "echo \"setup.exe stand-in called with:\"\n"
    "for option in \"$@\"; do echo \"  $option\"; done\n"
    "exit 0\n";

// Missing parent folders are created first, and an existing file is replaced. A write failure
// shows only after close has flushed the stream.
void WriteFile(const fs::path& file, const std::string& content) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file.string(), std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// A small fast generator; the data only has to defeat compression, not be secret.
class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

 private:
  std::uint64_t state_;
};

void WriteBulkFile(const fs::path& file, std::uint64_t size, bool incompressible,
                   SplitMix64& random) {
  std::ofstream out(file.string(), std::ios::binary | std::ios::trunc);
  std::vector<char> chunk;
  std::uint64_t left = size;
  std::uint64_t line = 0;
  while (left > 0) {
    chunk.clear();
    // Writes in pieces of at most 64 KiB, so memory stays bounded for any size. For example,
    // 150000 bytes go out as 65536, 65536 and 18928.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, 1u << 16));
    if (incompressible) {
      chunk.resize(want);
      // Each 64-bit draw fills eight bytes, lowest byte first; the file's last piece may use only
      // part of a draw.
      for (std::size_t i = 0; i < want; i += 8) {
        const std::uint64_t value = random.Next();
        for (std::size_t b = 0; b < 8 && i + b < want; ++b) chunk[i + b] = static_cast<char>(value >> (8 * b));
      }
    } else {
      // Lines are appended until the piece is full and then cut to want, so a line can break
      // across pieces. Numbering carries on into the next piece of the same file.
      while (chunk.size() < want) {
        char text[96];
        const int n = std::snprintf(text, sizeof text,
                                    "signature %08llu: pattern=%04llx action=quarantine level=%llu\n",
                                    static_cast<unsigned long long>(line),
                                    static_cast<unsigned long long>(line * 2654435761u & 0xFFFF),
                                    static_cast<unsigned long long>(line % 7));
        chunk.insert(chunk.end(), text, text + n);
        ++line;
      }
      chunk.resize(want);
    }
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    left -= want;
  }
  out.close();
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

void WriteBulk(const fs::path& source, const SampleOptions& options) {
  // Zero files means no bulk; this also keeps the division below from dividing by zero.
  if (options.bulkFiles == 0) return;
  SplitMix64 random(0x7265766C61ull);
  // For example, 60 files and 3,000,000 bytes give an average of 50,000, so each drawn size is
  // 25,000 plus 0 to 50,000.
  const std::uint64_t average = options.bulkBytes / options.bulkFiles;
  const std::size_t folders = sizeof kBulkComponents / sizeof kBulkComponents[0];
  std::uint64_t written = 0;
  for (std::uint64_t i = 0; i < options.bulkFiles; ++i) {
    // Sizes vary from half to one and a half times the average; the last file takes the rest.
    std::uint64_t size = average / 2 + (average > 0 ? random.Next() % (average + 1) : 0);
    // The last file takes whatever remains, so the total reaches bulkBytes unless earlier files
    // already used it up.
    if (i + 1 == options.bulkFiles) size = options.bulkBytes > written ? options.bulkBytes - written : 0;
    // Caps each size at what remains, so written never passes bulkBytes and the subtraction cannot
    // wrap. Files after the budget is spent are empty.
    size = std::min(size, options.bulkBytes - written);
    // Files whose index falls in the first incompressiblePercent share get random bytes: with 60
    // files at 50 percent, that is files 0 to 29.
    const bool incompressible = (i * 100 / options.bulkFiles) < options.incompressiblePercent;
    // Files go round-robin over the six bulk folders, and each 100 files per folder start a new
    // setN. File 605 lands in dfn64 under set1.
    const fs::path folder = source / kBulkComponents[i % folders] / "data" /
                            ("set" + std::to_string(i / folders / 100));
    fs::create_directories(folder);
    WriteBulkFile(folder / ("part" + std::to_string(i) + (incompressible ? ".bin" : ".def")), size,
                  incompressible, random);
    written += size;
  }
}

}  // namespace

std::string WriteSampleDistribution(const std::string& root, const SampleOptions& options) {
  const fs::path source = fs::path(root) / "ZODEZODI";
  const fs::path xgrd = fs::path(root) / "ZOREZID";
  // Checked before anything is written, so an existing distribution stays untouched.
  if (fs::exists(source) || fs::exists(xgrd)) {
    throw std::runtime_error("a distribution already exists in " + root +
                             "; choose an empty or new folder");
  }
  fs::create_directories(root);

  // The .upd, .cfg and .ini files use CR LF line ends, while the other texts use LF.
  WriteFile(source / "dsfsync.upd", "[Distribution]\r\nProduct=Varnex Endpoint Security\r\nVersion=10.7.2\r\n");
  WriteFile(source / "rootcert.pem",
            "-----BEGIN CERTIFICATE-----\nU2FtcGxlIG1hbmFnZW1lbnQgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n");
  WriteFile(source / "routing.cfg", "[Router]\r\nServer=qmx.example.com\r\nPort=8192\r\n");
  WriteFile(source / "readme.txt", "Varnex Endpoint Security sample distribution.\r\n");
  WriteFile(source / "setup.exe", kSetupStandIn);
  // setup.exe is a shell script here; mode 0755 lets the owner run it.
  chmod((source / "setup.exe").string().c_str(), 0755);

  for (const char* component : kComponents) {
    const fs::path folder = source / component;
    const std::string name = component;
    WriteFile(folder / (name + ".cab"), "component package of " + name + "\n");
    WriteFile(folder / (name + ".ini"), "[" + name + "]\r\nVersion=10.7.2\r\n");
    WriteFile(folder / "lang" / "en.lng", name + " English texts\n");
  }
  // The qmx component has its own routing.cfg, which differs from the root one only in its port.
  WriteFile(source / "qmx" / "routing.cfg", "[Router]\r\nServer=qmx.example.com\r\nPort=8193\r\n");

  for (const char* folderName : kXgrdFolders) {
    const std::string name = folderName;
    WriteFile(xgrd / name / (name + ".msi"), "exploit prevention package " + name + "\n");
    WriteFile(xgrd / name / "config" / (name + ".xml"), "<config name=\"" + name + "\"/>\n");
  }
  WriteFile(xgrd / "xgrd.ini", "[ExploitPrevention]\r\nVersion=3.1\r\n");

  // Bulk files come last, beside the small files already in the first six component folders.
  WriteBulk(source, options);
  return source.string();
}

}  // namespace tools
