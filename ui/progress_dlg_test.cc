/*
 * Tests the progress window against a real toolkit, skipping every test when no display is
 * available. Each test creates a fresh parentless dialog and reaches its controls by resource id.
 * The tests check the window's initial state and template layout, that status and position updates
 * show with clamping, and that Escape, the cancel command and Close leave it open. They also check
 * that PumpMessages runs queued calls without blocking, and that deleting the dialog through its
 * core::IProgress pointer destroys the window.
 */
#include "ui/progress_dlg.h"

#include <memory>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>

#include "ui/dialog_test_fixture.h"
#include "ui/resource_ids.h"

namespace {

class ProgressDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP in SetUp also skips the test body, so no test touches a dialog that was never
    // created.
    if (!ui::ToolkitAvailable()) GTEST_SKIP() << "no display for the dialog tests";
    dialog = std::make_unique<CProgressDlg>(nullptr);
    ASSERT_TRUE(dialog->Create());
  }

  // Controls are found by resource id, the same way the dialog creates them, so the test does not
  // depend on the dialog's private pointers.
  wxGauge& Bar() { return *dynamic_cast<wxGauge*>(dialog->FindWindow(ui::IDC_PROGRESS_BAR)); }
  wxStaticText& Label() {
    return *dynamic_cast<wxStaticText*>(dialog->FindWindow(ui::IDC_STATUS_TEXT));
  }

  std::unique_ptr<CProgressDlg> dialog;
};

TEST_F(ProgressDlgTest, IsCreatedHiddenWithoutCloseBoxWithTheTemplateItems) {
  EXPECT_FALSE(dialog->IsShown());
  EXPECT_EQ(dialog->GetTitle(), "Status");
  EXPECT_FALSE(dialog->HasFlag(wxCLOSE_BOX));
  EXPECT_FALSE(dialog->HasFlag(wxSYSTEM_MENU));
  EXPECT_EQ(dialog->GetParent(), nullptr);
  // Sizes and positions are compared in pixels converted from the template's dialog units, so the
  // checks hold for any font size.
  EXPECT_EQ(dialog->GetClientSize(), dialog->ConvertDialogToPixels(wxSize(234, 72)));
  EXPECT_EQ(Label().GetPosition(), dialog->ConvertDialogToPixels(wxPoint(5, 11)));
  EXPECT_EQ(Bar().GetPosition(), dialog->ConvertDialogToPixels(wxPoint(6, 46)));
  EXPECT_EQ(Label().GetLabel(), "Static");
  EXPECT_EQ(Bar().GetRange(), 100);
  EXPECT_EQ(Bar().GetValue(), 0);
}

TEST_F(ProgressDlgTest, ShowsTheLatestTextAndPosition) {
  dialog->SetStatusText(L"Copying package data & more...");
  dialog->SetProgress(40);
  EXPECT_EQ(Label().GetLabelText(), "Copying package data & more...");
  EXPECT_EQ(Bar().GetValue(), 40);
  // 140 is above the gauge's range and must be clamped to 100.
  dialog->SetProgress(140);
  EXPECT_EQ(Bar().GetValue(), 100);
}

TEST_F(ProgressDlgTest, EscapeCancelAndCloseLeaveTheWindowOpen) {
  dialog->Show();
  ui::Settle();

  // Escape is sent as a char-hook event, the path the toolkit uses to turn Escape into the
  // dialog's escape action.
  wxKeyEvent escape(wxEVT_CHAR_HOOK);
  escape.m_keyCode = WXK_ESCAPE;
  escape.SetEventObject(dialog.get());
  dialog->ProcessWindowEvent(escape);
  wxCommandEvent cancel(wxEVT_BUTTON, wxID_CANCEL);
  dialog->ProcessWindowEvent(cancel);
  // A Close from code is vetoable, so the dialog's close handler vetoes it rather than destroying
  // the window.
  dialog->Close();
  ui::Settle();

  EXPECT_TRUE(dialog->IsShown());
}

TEST_F(ProgressDlgTest, PumpMessagesDispatchesWhatIsPendingAndReturnsWhenNothingIs) {
  int calls = 0;
  // CallAfter queues the lambda as a pending event, so it runs only when something dispatches
  // events, which here is PumpMessages.
  dialog->CallAfter([&calls] { ++calls; });
  dialog->PumpMessages();
  EXPECT_EQ(calls, 1);
  dialog->PumpMessages();  // nothing pending: returns at once
  EXPECT_EQ(calls, 1);
}

// The dialog is released from the unique_ptr and deleted through the interface pointer; the window
// dropping out of the top-level list shows that the dialog's destructor ran.
TEST_F(ProgressDlgTest, DeletingThroughTheSinkInterfaceDestroysTheWindow) {
  wxWindow* window = dialog.get();
  ASSERT_NE(wxTopLevelWindows.Find(window), nullptr);
  core::IProgress* sink = dialog.release();
  delete sink;
  EXPECT_EQ(wxTopLevelWindows.Find(window), nullptr);
}

}  // namespace
