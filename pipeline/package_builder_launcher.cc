// The native launcher step of a packaging run: the launcher program from the program folder and
// its data file go into the temporary package folder where setup.vbs would.
#include "core/host_path.h"
#include "core/string_table.h"
#include "launcher/launcher_data.h"
#include "pipeline/distribution_copier.h"
#include "pipeline/launcher_data_writer.h"
#include "pipeline/package_builder.h"

namespace pipeline {

void PackageBuilder::CreateLauncher() {
  log << "About to add the native launcher and its data file..." << "\n";
  DistributionCopier copier({}, {}, progress);
  const std::wstring program = launcher::kLauncherProgramName;
  if (!copier.CopyFile(core::WidePath(core::HostPath(settings.programFolder) / program),
                       core::WidePath(core::HostPath(tempFolder) / program))) {
    succeeded = false;
    return;
  }
  // A package without its launcher's data would install nothing: the run fails instead.
  if (!LauncherDataWriter(settings).WriteData(tempFolder)) {
    succeeded = false;
    return;
  }
  log << "Added the native launcher and its data file..." << "\n";
  if (progress) progress->SetProgress(60);
}

}  // namespace pipeline
