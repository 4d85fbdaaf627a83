/*
 * Starts dialog mode. RunDialogMode brings up the toolkit or writes why it cannot. RunMainDialog
 * shows the main dialog modally, then reports any error the dialog caught in a box naming the log
 * file. Failures give 82 and success gives 0.
 */
#include "ui/dialog_mode.h"

#include <exception>
#include <string>

#include <wx/app.h>
#include <wx/msgdlg.h>

#include "core/logging.h"
#include "core/string_table.h"
#include "ui/toolkit_session.h"
#include "ui/trevalin_dlg.h"

namespace ui {
namespace {

constexpr int kFailureExitCode = 82;

}  // namespace

int RunDialogMode(core::PackageSettings& settings, std::ostream& errors) {
  std::string reason;
  auto toolkit = ToolkitSession::Start("trevalin", reason);
  if (!toolkit) {
    errors << "trevalin: cannot show the dialog: " << reason
           << ". Use -cli to build a package from the command line." << std::endl;
    return kFailureExitCode;
  }
  return RunMainDialog(settings);
}

int RunMainDialog(core::PackageSettings& settings) {
  std::exception_ptr error;
  {
    CTrevalinDlg dialog(settings);
    // The dialog is the top window only while it is shown, and it is cleared before the dialog is
    // destroyed at the end of the block.
    wxTheApp->SetTopWindow(&dialog);
    dialog.ShowModal();
    wxTheApp->SetTopWindow(nullptr);
    // Read inside the block, while the dialog still exists.
    error = dialog.EscapedError();
  }
  if (!error) return 0;

  std::wstring caption;
  std::wstring pattern;
  // If either text is missing from the string table no box appears, but the exit code still
  // reports the failure.
  if (core::LoadText(core::kCaption, caption) && core::LoadText(core::kBuildFailed, pattern)) {
    wxMessageDialog box(nullptr,
                        core::FormatText(pattern, {core::CLogging::Instance().GetLogFilePath()}),
                        caption, wxOK | wxICON_ERROR);
    box.ShowModal();
  }
  return kFailureExitCode;
}

}  // namespace ui
