// Writes a sample software distribution for demonstrations, tests and benchmarks: a
// "ZODEZODI" folder with the marker file, one folder per component, the root files and a
// stand-in setup program, and the exploit-prevention folder "ZOREZID" beside it.
#pragma once

#include <cstdint>
#include <string>

namespace tools {

struct SampleOptions {
  // Bulk data spread over the folders that every default package carries (vfl, zap, zapper,
  // korxp, dfn, dfn64), beside the few small files of every component. 0 files: none.
  std::uint64_t bulkFiles = 0;
  std::uint64_t bulkBytes = 0;
  // Share of the bulk files, in percent, filled with incompressible (random) bytes; the others
  // hold text that compresses well.
  unsigned incompressiblePercent = 50;
};

// Creates root/ZODEZODI and root/ZOREZID (root is created when missing) and answers the path
// of ZODEZODI. Throws std::runtime_error, and writes nothing, when either folder already exists.
std::string WriteSampleDistribution(const std::string& root, const SampleOptions& options = {});

}  // namespace tools
