/*
 * Tests dialog mode. The main dialog must show the source folder from the settings and return 0
 * once cancelled. With no display variables, dialog mode must fail with 82 and say why.
 */
#include "ui/dialog_mode.h"

#include <cstdlib>
#include <sstream>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/textctrl.h>

#include "testkit/environment_override.h"
#include "testkit/test_support.h"
#include "ui/dialog_test_fixture.h"
#include "ui/resource_ids.h"
#include "ui/trevalin_dlg.h"

namespace {

TEST(DialogModeTest, OpensTheDialogWithTheRecordAndEndsWithZeroWhenItCloses) {
  if (!ui::ToolkitAvailable()) GTEST_SKIP() << "no display for the dialog tests";
  core::PackageSettings settings;
  settings.sourceFolder = L"/from/the/command/line";
  wxString shownSource;
  // Queued before RunMainDialog, it runs inside the modal loop, reads the field and clicks Cancel
  // to end the loop.
  wxTheApp->CallAfter([&shownSource] {
    for (wxWindow* window : wxTopLevelWindows) {
      auto* dialog = dynamic_cast<CTrevalinDlg*>(window);
      if (!dialog) continue;
      shownSource = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(ui::IDC_SOURCE_FOLDER))->GetValue();
      ui::Click(*dialog->FindWindow(ui::IDCANCEL));
    }
  });
  EXPECT_EQ(ui::RunMainDialog(settings), 0);
  EXPECT_EQ(shownSource, "/from/the/command/line");
}

TEST(DialogModeTest, WithoutADisplaySaysSoAndFails) {
  // Both display variables are unset, so the toolkit finds no display to start on.
  const testkit::EnvironmentOverride noDisplay("DISPLAY", std::nullopt);
  const testkit::EnvironmentOverride noWayland("WAYLAND_DISPLAY", std::nullopt);

  core::PackageSettings settings;
  std::ostringstream errors;
  EXPECT_EQ(ui::RunDialogMode(settings, errors), 82);
  EXPECT_NE(errors.str().find("cannot show the dialog: no display"), std::string::npos);
}

}  // namespace
