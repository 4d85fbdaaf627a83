/*
 * Tests the about box: its title, its lack of a parent, its four label texts and notice ids, a
 * valid icon and the OK button's place. Both the button and the close box must end ShowModal with
 * IDCANCEL. Every test is skipped when the toolkit cannot start.
 */
#include "ui/about_dlg.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "core/string_table.h"
#include "ui/dialog_test_fixture.h"
#include "ui/resource_ids.h"

namespace {

class AboutDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ui::ToolkitAvailable()) GTEST_SKIP() << "no display for the dialog tests";
  }
};

// Collects the label texts in child order, with the line breaks from wrapping turned back into
// spaces so they equal the string-table texts.
std::vector<wxString> Texts(wxWindow& window) {
  std::vector<wxString> texts;
  for (wxWindow* child : window.GetChildren()) {
    if (auto* label = dynamic_cast<wxStaticText*>(child)) {
      // Long notices are wrapped to the width of their item.
      wxString text = label->GetLabelText();
      text.Replace("\n", " ");
      texts.push_back(text);
    }
  }
  return texts;
}

TEST_F(AboutDlgTest, ShowsIconNameVersionAndBothNotices) {
  CAboutDlg about;
  EXPECT_EQ(about.GetTitle(), "About Trevalin");
  EXPECT_EQ(about.GetParent(), nullptr);
  std::wstring notice, details;
  ASSERT_TRUE(core::LoadText(core::kLegalNotice, notice));
  ASSERT_TRUE(core::LoadText(core::kLegalNoticeDetails, details));
  EXPECT_EQ(Texts(about), (std::vector<wxString>{"Varnex Trevalin", "Version 1.3.3",
                                                  wxString(notice), wxString(details)}));
  EXPECT_NE(about.FindWindow(ui::IDC_LEGAL_NOTICE), nullptr);
  EXPECT_NE(about.FindWindow(ui::IDC_LEGAL_NOTICE_DETAILS), nullptr);

  bool hasIcon = false;
  for (wxWindow* child : about.GetChildren()) {
    if (auto* icon = dynamic_cast<wxStaticBitmap*>(child)) hasIcon = icon->GetBitmap().IsOk();
  }
  EXPECT_TRUE(hasIcon);

  auto* ok = dynamic_cast<wxButton*>(about.FindWindow(ui::IDCANCEL));
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->GetLabel(), "OK");
  // 87 and 89 are the OK rectangle's dialog units, so the button must sit at their pixel
  // conversion.
  EXPECT_EQ(ok->GetPosition(), about.ConvertDialogToPixels(wxPoint(87, 89)));

  about.Show();
  // The box is shown first so the capture has content; saving does nothing without a screenshot
  // folder.
  ui::SaveScreenshot(about, "about_box");
}

TEST_F(AboutDlgTest, OkButtonAndCloseBoxBothEndTheBox) {
  {
    CAboutDlg about;
    // CallAfter runs once the modal loop is going, so the click reaches a box already inside
    // ShowModal.
    about.CallAfter([&about] {
      wxCommandEvent click(wxEVT_BUTTON, ui::IDCANCEL);
      about.FindWindow(ui::IDCANCEL)->ProcessWindowEvent(click);
    });
    EXPECT_EQ(about.ShowModal(), ui::IDCANCEL);
  }
  {
    CAboutDlg about;
    about.CallAfter([&about] { about.Close(); });
    EXPECT_EQ(about.ShowModal(), ui::IDCANCEL);
  }
}

}  // namespace
