// The dialog mode's start: brings up the GUI toolkit, runs the main dialog until the user closes
// it, and reports an error that ended the dialog.
#pragma once

#include <ostream>

#include "core/package_settings.h"

namespace ui {

// Starts the toolkit, shows the main dialog filled from settings and returns the exit code once
// it has closed: 0. Without a display the reason goes to errors as one line and the result is
// 82; so it is after an error that ended the dialog, which the user has been shown in an error
// box naming the log.
int RunDialogMode(core::PackageSettings& settings, std::ostream& errors);

// The same with the toolkit already running.
int RunMainDialog(core::PackageSettings& settings);

}  // namespace ui
