// trevalin-make-sample: writes a sample software distribution into a folder and prints the
// path of its distribution folder, for demonstrations and benchmarks.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "tools/sample_distribution.h"

namespace {

const char kUsage[] =
    "usage: trevalin-make-sample [--bulk-files N --bulk-bytes BYTES [--incompressible PERCENT]] "
    "FOLDER\n"
    "Writes FOLDER/ZODEZODI (a distribution folder) and FOLDER/ZOREZID and prints the path of\n"
    "ZODEZODI. The bulk options add N files of BYTES in all to the default components.\n";

// True only for a whole, non-empty decimal text without a leading minus, so "-1" cannot turn into
// a huge unsigned value and "12x" is refused.
bool ParseNumber(const char* text, unsigned long long& value) {
  char* end = nullptr;
  value = std::strtoull(text, &end, 10);
  return *text != '\0' && *text != '-' && end != nullptr && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  tools::SampleOptions options;
  std::string folder;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    unsigned long long value = 0;
    // An option with a missing or non-numeric value falls through to the usage error, as do a
    // second folder and any other argument starting with a dash.
    if ((arg == "--bulk-files" || arg == "--bulk-bytes" || arg == "--incompressible") &&
        i + 1 < argc && ParseNumber(argv[i + 1], value)) {
      ++i;
      if (arg == "--bulk-files") options.bulkFiles = value;
      if (arg == "--bulk-bytes") options.bulkBytes = value;
      // Percentages above 100 are clamped, so 250 becomes 100.
      if (arg == "--incompressible") options.incompressiblePercent = static_cast<unsigned>(value > 100 ? 100 : value);
    } else if (folder.empty() && !arg.empty() && arg[0] != '-') {
      folder = arg;
    } else {
      // Exit code 2 means wrong usage, and 1 means writing failed.
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (folder.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    // On success only the distribution folder's path goes to standard output.
    std::printf("%s\n", tools::WriteSampleDistribution(folder, options).c_str());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "trevalin-make-sample: %s\n", error.what());
    return 1;
  }
}
