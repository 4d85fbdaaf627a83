// The dialog mode's start: brings up the GUI toolkit, runs the main dialog until the user closes
// it, and reports an error that ended the dialog.
#pragma once

#include <string>

#include "cli/package_settings.h"

namespace ui {

// Shows the main dialog filled from settings and returns the exit code once it has closed: 0.
// Without a display the reason goes to standard error and the result is 82; so it is after an
// error that ended the dialog, which the user has been shown in an error box naming the log.
int RunDialogMode(PackageSettings& settings);

}  // namespace ui
