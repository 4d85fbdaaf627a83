// trevalin-bench-copy SOURCE DESTINATION: the copy step of a packaging run alone, as the
// benchmark times it: the default component folders and the root files of an unmanaged
// package, with the copier's log lines.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "core/logging.h"
#include "pipeline/distribution_copier.h"
#include "platform/text_encoding.h"

namespace {

class SilentProgress : public core::IProgress {
 public:
  void SetStatusText(const std::wstring&) override {}
  void SetProgress(const int&) override {}
  void PumpMessages() override {}
};

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  if (argc != 3) {
    std::fputs("usage: trevalin-bench-copy SOURCE DESTINATION\n", stderr);
    return 2;
  }
  core::CLogging::Instance();
  try {
    SilentProgress progress;
    pipeline::DistributionCopier copier({L"vfl", L"zap", L"zapper", L"korxp", L"dfn", L"dfn64"}, {},
                              &progress);
    return copier.CopyPackage(platform::WideFromAnsi(argv[1]), platform::WideFromAnsi(argv[2]),
                              false)
               ? 0
               : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "trevalin-bench-copy: %s\n", error.what());
    return 1;
  }
}
