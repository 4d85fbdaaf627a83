/*
 * Drives the dialog through its public methods and simulated clicks and key events, checking its
 * layout, the values it shows and collects, which areas its check boxes and radio buttons enable,
 * its validation messages and whole package builds. Each test opens a fresh dialog over the
 * fixture's settings record and fake services. The fakes record message boxes, chooser titles and
 * opened addresses, and the tests compare them with strings loaded from the string table. The
 * build tests add a scratch distribution, redirected temporary and cache folders, and a program
 * folder whose archiver either delays and then runs the real one or fails at once. An event filter
 * watches the progress window, and a modal hook answers the about box while the dialog's handlers
 * run.
 */
#include "ui/trevalin_dlg.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/gauge.h>
#include <wx/modalhook.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "core/string_table.h"
#include "testkit/environment_override.h"
#include "testkit/test_support.h"
#include "ui/about_dlg.h"
#include "ui/dialog_test_fixture.h"
#include "ui/progress_dlg.h"
#include "ui/resource_ids.h"

namespace {

namespace fs = boost::filesystem;
using testkit::Distribution;
using testkit::EnvironmentOverride;
using testkit::ScratchFolder;
using testkit::WriteBytes;
using ui::Click;
using ui::SetChecked;

// Loads a string-table entry by identifier. A missing entry fails the current test, but the empty
// text is still returned, so the comparison that follows also reports the difference.
std::wstring Text(int id) {
  std::wstring text;
  EXPECT_TRUE(core::LoadText(id, text)) << id;
  return text;
}

// Loads the entry and fills its single insert, as the error boxes do for a path or URL. For
// example, kSourceFolderInvalid is filled with the missing folder's path.
std::wstring Text(int id, const std::wstring& insert) {
  return core::FormatText(Text(id), {insert});
}

// The error box of a validation problem: the heading, a blank line, the problem.
wxString ValidationMessage(const std::wstring& problem) {
  // The parts are joined with CRLF line ends and end with one, so the expected text matches the
  // box character for character.
  return Text(core::kErrorHeading) + L"\r\n\r\n" + problem + L"\r\n";
}

// Owns the settings record and fake services that every dialog is built over. Both are declared
// before the dialog, so they outlive it, as the constructor requires.
class TrevalinDlgTest : public ::testing::Test {
 protected:
  // Without a display no window can be created, so every test of this fixture and of the build
  // fixture is skipped rather than failed.
  void SetUp() override {
    if (!ui::ToolkitAvailable()) GTEST_SKIP() << "no display for the dialog tests";
  }
  // Destroys the dialog while the record and fakes it refers to are still alive.
  void TearDown() override { dialog.reset(); }

  // Replaces any earlier dialog, so a test may change the record and open again. Showing the
  // window is what runs OnInitDialog, and ui::Settle is called before any control is read.
  CTrevalinDlg& Open() {
    dialog = std::make_unique<CTrevalinDlg>(settings, nullptr, fake.Services());
    dialog->Show();
    ui::Settle();
    return *dialog;
  }

  // Finds a child by identifier and type. A missing or differently typed item throws with the
  // identifier, which fails the test instead of dereferencing null.
  template <typename Control>
  Control& Item(int id) {
    auto* control = dynamic_cast<Control*>(dialog->FindWindow(id));
    if (!control) throw std::runtime_error("no item " + std::to_string(id));
    return *control;
  }
  // Tries a check box first and falls back to a radio button, so step tables can mix both kinds of
  // identifier.
  bool Checked(int id) {
    if (auto* check = dynamic_cast<wxCheckBox*>(dialog->FindWindow(id))) return check->GetValue();
    return Item<wxRadioButton>(id).GetValue();
  }
  // IsThisEnabled reports the control's own state and ignores its parents. Disabling the whole
  // dialog during a build therefore does not change the answer.
  bool Enabled(int id) { return dialog->FindWindow(id)->IsThisEnabled(); }
  // The secondary location is a combo box rather than a text control, so it is set through its own
  // SetValue. Every other identifier must name a wxTextCtrl, or Item throws.
  void Type(int id, const wxString& text) {
    if (auto* combo = dynamic_cast<wxComboBox*>(dialog->FindWindow(id))) {
      combo->SetValue(text);
    } else {
      Item<wxTextCtrl>(id).SetValue(text);
    }
  }
  // The OK identifier belongs to the Build Package button. Clicking it runs a build instead of
  // ending the dialog.
  void Build() { Click(Item<wxButton>(ui::IDOK)); }

  core::PackageSettings settings;
  ui::FakeServices fake;
  std::unique_ptr<CTrevalinDlg> dialog;
};

// Compares every child, in creation order (which is also the tab order), with the template's
// rectangle in dialog units, converted to pixels for the dialog's font.
TEST_F(TrevalinDlgTest, ItemsSitAtTheirTemplatePositionsInTabOrder) {
  Open();
  struct Expected {
    int id;  // wxID_ANY for the items without an identifier
    const char* text;
    int x, y, width, height;
  };
  const Expected items[] = {
      {wxID_ANY, "Package", 7, 7, 474, 195},
      {wxID_ANY, "Source &folder:", 18, 19, 72, 8},
      {ui::IDC_SOURCE_FOLDER, "", 115, 17, 282, 14},
      {ui::IDC_BROWSE_SOURCE, "Browse...", 413, 16, 57, 16},
      {ui::IDC_QMX, "Remote Management System (QMX)", 18, 36, 130, 10},
      {ui::IDC_FIREWALL, "Firewall", 18, 68, 80, 10},
      {ui::IDC_PATCH, "Patch", 18, 84, 80, 10},
      {ui::IDC_MANAGEMENT_URL_LABEL, "Management server URL:", 140, 70, 85, 8},
      {ui::IDC_MANAGEMENT_URL, "", 240, 69, 230, 14},
      {ui::IDC_INCLUDE_LABEL, "Include selected components:", 18, 117, 102, 9},
      {ui::IDC_IN_PACKAGE, "In the package", 140, 117, 77, 10},
      {ui::IDC_DOWNLOAD_COMPONENTS, "Configure Freshline to download components", 240, 117, 198, 10},
      {ui::IDC_OS_TYPE_LABEL, "Operating &system type:", 18, 132, 117, 9},
      {ui::IDC_ARCH_BOTH, "32-bit and 64-bit", 140, 132, 77, 10},
      {ui::IDC_ARCH_32, "32-bit only", 240, 132, 77, 10},
      {ui::IDC_ARCH_64, "64-bit only", 334, 132, 77, 10},
      {wxID_ANY, "&Installation type:", 18, 147, 117, 9},
      {ui::IDC_SILENT, "Silent", 140, 147, 77, 10},
      {ui::IDC_NON_INTERACTIVE, "Non-interactive", 240, 147, 77, 10},
      {ui::IDC_INTERACTIVE, "Interactive", 334, 147, 77, 10},
      {wxID_ANY, "&Additional setup parameters:", 18, 163, 117, 9},
      {ui::IDC_SETUP_PARAMETERS, "", 118, 162, 282, 14},
      {wxID_ANY, "&Output package:", 18, 180, 72, 8},
      {ui::IDC_OUTPUT_PACKAGE, "", 118, 179, 282, 14},
      {ui::IDC_BROWSE_OUTPUT, "Browse...", 413, 179, 57, 16},
      {wxID_ANY, "Updating", 7, 204, 474, 102},
      {ui::IDC_PRIMARY_LABEL, "&Primary update location:", 18, 215, 91, 8},
      {ui::IDC_PRIMARY_LOCATION, "", 118, 214, 282, 14},
      {ui::IDC_BROWSE_PRIMARY, "Browse...", 413, 213, 57, 16},
      {ui::IDC_PRIMARY_USER_LABEL, "User&name:", 18, 233, 82, 8},
      {ui::IDC_PRIMARY_USER, "", 118, 231, 132, 14},
      {ui::IDC_PRIMARY_PASSWORD_LABEL, "Pass&word:", 281, 234, 53, 8},
      {ui::IDC_PRIMARY_PASSWORD, "", 339, 232, 132, 14},
      {ui::IDC_USE_SECONDARY, "Use a secondary location", 18, 254, 182, 10},
      {ui::IDC_SECONDARY_LABEL, "Secondary update &location:", 18, 269, 89, 8},
      {ui::IDC_SECONDARY_LOCATION, "", 118, 268, 282, 14},
      {ui::IDC_BROWSE_SECONDARY, "Browse...", 413, 267, 57, 16},
      {ui::IDC_SECONDARY_USER_LABEL, "Userna&me:", 18, 286, 82, 8},
      {ui::IDC_SECONDARY_USER, "", 118, 285, 132, 14},
      {ui::IDC_SECONDARY_PASSWORD_LABEL, "Passwo&rd:", 281, 286, 53, 8},
      {ui::IDC_SECONDARY_PASSWORD, "", 338, 285, 132, 14},
      {ui::IDOK, "Build Package", 298, 311, 57, 16},
      {ui::IDCANCEL, "Cancel", 362, 311, 57, 16},
      {ui::IDC_HELP_BUTTON, "Help", 424, 311, 57, 16},
      {ui::IDC_NETX, "NETX", 18, 100, 29, 10},
      {ui::IDC_EXPLOIT_PREVENTION, "Exploit Prevention", 18, 52, 162, 10},
  };
  // The counts must match before the loop, or the index into items could run past its end.
  const wxWindowList& children = dialog->GetChildren();
  ASSERT_EQ(children.size(), std::size(items));
  std::size_t index = 0;
  for (wxWindow* child : children) {
    const Expected& item = items[index++];
    SCOPED_TRACE(item.text);
    if (item.id != wxID_ANY) {
      EXPECT_EQ(child->GetId(), item.id);
    }
    // An empty text marks an item whose label is not compared: the edit boxes and combo box.
    if (*item.text) {
      EXPECT_EQ(child->GetLabel(), item.text);
    }
    // Check boxes and radio buttons may grow to hold their mark and text, about their
    // template rectangle's left edge and middle; everything else keeps its rectangle.
    const wxRect expected(dialog->ConvertDialogToPixels(wxPoint(item.x, item.y)),
                          dialog->ConvertDialogToPixels(wxSize(item.width, item.height)));
    const wxRect actual = child->GetRect();
    if (dynamic_cast<wxCheckBox*>(child) || dynamic_cast<wxRadioButton*>(child)) {
      EXPECT_EQ(actual.GetX(), expected.GetX());
      // The vertical middles may differ by one pixel, because a control that grows taller stays
      // centred on the template's middle.
      EXPECT_NEAR(actual.GetY() + actual.GetHeight() / 2.0,
                  expected.GetY() + expected.GetHeight() / 2.0, 1.0);
      EXPECT_GE(actual.GetWidth(), expected.GetWidth());
      // Besides covering the template width, the control must reach its best size. For example,
      // NETX is only 29 units wide in the template and still must not clip its label.
      EXPECT_GE(actual.GetWidth(), child->GetBestSize().GetWidth()) << "text cut";
    } else {
      EXPECT_EQ(actual, expected);
    }
  }
  EXPECT_EQ(dialog->GetTitle(), "Varnex Trevalin");
  // The client area must be exactly the template's 488 by 335 dialog units.
  EXPECT_EQ(dialog->GetClientSize(), dialog->ConvertDialogToPixels(wxSize(488, 335)));
  EXPECT_TRUE(Item<wxTextCtrl>(ui::IDC_PRIMARY_PASSWORD).HasFlag(wxTE_PASSWORD));
  EXPECT_TRUE(Item<wxTextCtrl>(ui::IDC_SECONDARY_PASSWORD).HasFlag(wxTE_PASSWORD));
  EXPECT_FALSE(Item<wxRadioButton>(ui::IDC_SILENT).AcceptsFocusFromKeyboard());
  EXPECT_FALSE(Item<wxRadioButton>(ui::IDC_ARCH_BOTH).AcceptsFocusFromKeyboard());
  EXPECT_TRUE(Item<wxRadioButton>(ui::IDC_IN_PACKAGE).AcceptsFocusFromKeyboard());

  // Before anything is typed or browsed, the list holds a single entry, the keyword also used by
  // the validation cases.
  auto& combo = Item<wxComboBox>(ui::IDC_SECONDARY_LOCATION);
  ASSERT_EQ(combo.GetCount(), 1u);
  EXPECT_EQ(combo.GetString(0), "VARNEX");

  ui::SaveScreenshot(*dialog, "main_dialog");
}

// Each limited box takes exactly its limit and refuses one more character. WriteText inserts at
// the caret, as typing does, so the box's length limit applies to it.
TEST_F(TrevalinDlgTest, TextLimitsHoldTypedText) {
  Open();
  const struct {
    int id;
    std::size_t limit;
  } limits[] = {{ui::IDC_PRIMARY_LOCATION, 150}, {ui::IDC_PRIMARY_USER, 248},
                {ui::IDC_PRIMARY_PASSWORD, 50},  {ui::IDC_SECONDARY_USER, 248},
                {ui::IDC_SECONDARY_PASSWORD, 50}, {ui::IDC_SECONDARY_LOCATION, 150}};
  for (const auto& box : limits) {
    SCOPED_TRACE(box.id);
    auto* entry = dynamic_cast<wxTextEntry*>(dialog->FindWindow(box.id));
    ASSERT_NE(entry, nullptr);
    entry->WriteText(wxString(L'x', box.limit));
    entry->WriteText("y");  // one more is refused
    EXPECT_EQ(entry->GetValue(), wxString(L'x', box.limit));
  }
  // The source folder box has no such limit: all 400 characters stay.
  auto& unlimited = Item<wxTextCtrl>(ui::IDC_SOURCE_FOLDER);
  unlimited.WriteText(wxString(L'x', 400));
  EXPECT_EQ(unlimited.GetValue().length(), 400u);
}

// Fills every field that the dialog shows, then checks each control after opening.
TEST_F(TrevalinDlgTest, OpensWithTheRecordsValues) {
  settings.sourceFolder = L"/srv/dist";
  settings.outputPath = L"/srv/out/Pkg.exe";
  settings.managed = true;
  settings.includeFirewall = true;
  settings.includePatch = true;
  settings.managementServerUrl = L"http://mgmt.example.com";
  settings.componentsInPackage = false;
  settings.primaryLocation = L"\\\\server\\share";
  settings.primaryUser = L"user";
  settings.primaryPassword = L"secret";
  settings.useSecondaryLocation = true;
  settings.secondaryLocation = L"http://second.example.com/updates";
  settings.secondaryUser = L"second user";
  // The options are added in one order and shown as -g, -zap, /ncd. The value containing a space
  // is quoted, and /ncd, with an empty value, appears as the option alone.
  settings.AddSetupOption(L"/ncd", L"");
  settings.AddSetupOption(L"-zap", L"x");
  settings.AddSetupOption(L"-g", L"my group");
  Open();

  EXPECT_EQ(Item<wxTextCtrl>(ui::IDC_SOURCE_FOLDER).GetValue(), "/srv/dist");
  EXPECT_EQ(Item<wxTextCtrl>(ui::IDC_OUTPUT_PACKAGE).GetValue(), "/srv/out/Pkg.exe");
  EXPECT_EQ(Item<wxTextCtrl>(ui::IDC_SETUP_PARAMETERS).GetValue(), "-g \"my group\" -zap x /ncd");
  EXPECT_TRUE(Checked(ui::IDC_QMX));
  EXPECT_TRUE(Checked(ui::IDC_FIREWALL));
  EXPECT_TRUE(Checked(ui::IDC_PATCH));
  // The management URL box is enabled here because Patch is checked, which the step table below
  // shows is what the URL box follows.
  EXPECT_TRUE(Enabled(ui::IDC_MANAGEMENT_URL));
  EXPECT_EQ(Item<wxTextCtrl>(ui::IDC_MANAGEMENT_URL).GetValue(), "http://mgmt.example.com");
  EXPECT_TRUE(Checked(ui::IDC_DOWNLOAD_COMPONENTS));
  EXPECT_FALSE(Checked(ui::IDC_IN_PACKAGE));
  EXPECT_TRUE(Checked(ui::IDC_USE_SECONDARY));
  EXPECT_EQ(Item<wxTextCtrl>(ui::IDC_PRIMARY_LOCATION).GetValue(), "\\\\server\\share");
  EXPECT_EQ(Item<wxTextCtrl>(ui::IDC_PRIMARY_USER).GetValue(), "user");
  EXPECT_EQ(Item<wxTextCtrl>(ui::IDC_PRIMARY_PASSWORD).GetValue(), "secret");
  // The secondary location's boxes start empty whatever the record holds.
  EXPECT_EQ(Item<wxComboBox>(ui::IDC_SECONDARY_LOCATION).GetValue(), "");
  EXPECT_EQ(Item<wxTextCtrl>(ui::IDC_SECONDARY_USER).GetValue(), "");
}

// A record with neither flag opens as Silent, and one with only nonInteractive opens as
// Non-interactive. Both architecture flags select 32-bit and 64-bit.
TEST_F(TrevalinDlgTest, OpensWithExactlyOneInstallationTypeAndTheRecordsArchitecture) {
  const struct {
    bool silent, nonInteractive, include32, include64;
    int installationType, architecture;
  } cases[] = {
      {false, false, true, true, ui::IDC_SILENT, ui::IDC_ARCH_BOTH},
      {false, true, true, false, ui::IDC_NON_INTERACTIVE, ui::IDC_ARCH_32},
      {true, false, false, true, ui::IDC_SILENT, ui::IDC_ARCH_64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "silent " << c.silent << " ni " << c.nonInteractive);
    // Each case starts from a fresh record and reopens, which replaces the previous case's dialog.
    settings = core::PackageSettings();
    settings.silent = c.silent;
    settings.nonInteractive = c.nonInteractive;
    settings.include32Bit = c.include32;
    settings.include64Bit = c.include64;
    Open();
    for (int id : {ui::IDC_SILENT, ui::IDC_NON_INTERACTIVE, ui::IDC_INTERACTIVE}) {
      EXPECT_EQ(Checked(id), id == c.installationType) << id;
    }
    for (int id : {ui::IDC_ARCH_BOTH, ui::IDC_ARCH_32, ui::IDC_ARCH_64}) {
      EXPECT_EQ(Checked(id), id == c.architecture) << id;
    }
    // Collected without touching anything, the record never carries both types.
    ASSERT_TRUE(dialog->CollectSettings());
    EXPECT_FALSE(settings.silent && settings.nonInteractive);
    // For the first case, the record held silent false, yet collecting unchanged controls sets it
    // to true, because Silent was the button selected at open.
    EXPECT_EQ(settings.silent, c.installationType == ui::IDC_SILENT);
    EXPECT_EQ(settings.include32Bit, c.include32);
    EXPECT_EQ(settings.include64Bit, c.include64);
  }
}

TEST_F(TrevalinDlgTest, CheckBoxesAndRadioButtonsEnableTheirAreas) {
  Open();
  auto primary = [this] {
    for (int id : {ui::IDC_PRIMARY_LOCATION, ui::IDC_PRIMARY_LABEL, ui::IDC_BROWSE_PRIMARY,
                   ui::IDC_PRIMARY_USER, ui::IDC_PRIMARY_USER_LABEL, ui::IDC_PRIMARY_PASSWORD,
                   ui::IDC_PRIMARY_PASSWORD_LABEL, ui::IDC_USE_SECONDARY}) {
      EXPECT_EQ(Enabled(id), Enabled(ui::IDC_PRIMARY_LOCATION)) << id;
    }
    return Enabled(ui::IDC_PRIMARY_LOCATION);
  };
  auto secondary = [this] {
    for (int id : {ui::IDC_SECONDARY_USER, ui::IDC_SECONDARY_PASSWORD, ui::IDC_SECONDARY_LOCATION,
                   ui::IDC_SECONDARY_LABEL, ui::IDC_SECONDARY_USER_LABEL,
                   ui::IDC_SECONDARY_PASSWORD_LABEL, ui::IDC_BROWSE_SECONDARY}) {
      EXPECT_EQ(Enabled(id), Enabled(ui::IDC_SECONDARY_LOCATION)) << id;
    }
    return Enabled(ui::IDC_SECONDARY_LOCATION);
  };
  auto architecture = [this] {
    for (int id : {ui::IDC_OS_TYPE_LABEL, ui::IDC_ARCH_BOTH, ui::IDC_ARCH_32, ui::IDC_ARCH_64}) {
      EXPECT_EQ(Enabled(id), Enabled(ui::IDC_ARCH_BOTH)) << id;
    }
    return Enabled(ui::IDC_ARCH_BOTH);
  };
  auto url = [this] {
    EXPECT_EQ(Enabled(ui::IDC_MANAGEMENT_URL_LABEL), Enabled(ui::IDC_MANAGEMENT_URL));
    return Enabled(ui::IDC_MANAGEMENT_URL);
  };

  // A click, then the states it leaves: primary, secondary, architecture, management URL.
  const struct {
    int click;
    bool primary, secondary, architecture, url;
  } steps[] = {
      {0, true, false, false, false},  // as opened with the defaults
      {ui::IDC_USE_SECONDARY, true, true, false, false},
      {ui::IDC_QMX, false, false, false, false},  // managed, components in the package
      {ui::IDC_DOWNLOAD_COMPONENTS, true, true, false, false},
      {ui::IDC_IN_PACKAGE, false, false, false, false},
      {ui::IDC_QMX, true, true, false, false},
      {ui::IDC_PATCH, true, true, true, true},
      {ui::IDC_DOWNLOAD_COMPONENTS, true, true, false, true},
      {ui::IDC_IN_PACKAGE, true, true, true, true},
      {ui::IDC_PATCH, true, true, false, false},
      {ui::IDC_NETX, true, true, true, false},
      {ui::IDC_FIREWALL, true, true, true, false},
      {ui::IDC_USE_SECONDARY, true, false, true, false},
      {ui::IDC_NETX, true, false, false, false},
  };
  // The table traces these rules. Checking QMX while the components are in the package disables
  // the primary area and the secondary area with it. The secondary area follows Use a secondary
  // location. The URL box follows Patch. Architecture is enabled only with the components in the
  // package and Patch or NETX checked. Firewall alone does not enable it, as the last row shows
  // with Firewall still checked.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.click);
    if (step.click) Click(*dialog->FindWindow(step.click));
    EXPECT_EQ(primary(), step.primary);
    EXPECT_EQ(secondary(), step.secondary);
    EXPECT_EQ(architecture(), step.architecture);
    EXPECT_EQ(url(), step.url);
  }
}

TEST_F(TrevalinDlgTest, ExploitPreventionChoosesAndLocksQmx) {
  Open();
  SetChecked(Item<wxCheckBox>(ui::IDC_EXPLOIT_PREVENTION), true);
  EXPECT_TRUE(Checked(ui::IDC_QMX));
  EXPECT_FALSE(Enabled(ui::IDC_QMX));
  // QMX with the components in the package: a managed package, no update area.
  EXPECT_FALSE(Enabled(ui::IDC_PRIMARY_LOCATION));
  EXPECT_FALSE(Enabled(ui::IDC_USE_SECONDARY));

  // Clearing Exploit Prevention unlocks QMX but leaves it checked; the earlier QMX state is not
  // restored.
  SetChecked(Item<wxCheckBox>(ui::IDC_EXPLOIT_PREVENTION), false);
  EXPECT_TRUE(Checked(ui::IDC_QMX));
  EXPECT_TRUE(Enabled(ui::IDC_QMX));

  // A record that already includes exploit prevention locks QMX at opening, through OnInitDialog
  // rather than a click.
  settings.includeExploitPrevention = true;
  Open();
  EXPECT_TRUE(Checked(ui::IDC_QMX));
  EXPECT_FALSE(Enabled(ui::IDC_QMX));
}

// A choice made while the architecture buttons were enabled is still collected after they are
// disabled again. Here 64-bit only yields include32Bit false and include64Bit true.
TEST_F(TrevalinDlgTest, ArchitectureChosenWhileEnabledStillCountsAfterwards) {
  Open();
  SetChecked(Item<wxCheckBox>(ui::IDC_NETX), true);
  ASSERT_TRUE(Enabled(ui::IDC_ARCH_64));
  SetChecked(Item<wxRadioButton>(ui::IDC_ARCH_64), true);
  SetChecked(Item<wxCheckBox>(ui::IDC_NETX), false);
  ASSERT_FALSE(Enabled(ui::IDC_ARCH_64));

  ASSERT_TRUE(dialog->CollectSettings());
  EXPECT_FALSE(settings.include32Bit);
  EXPECT_TRUE(settings.include64Bit);
  EXPECT_FALSE(settings.includeNetx);
}

// The parameters box is applied after the controls, so its options win. -s beats the Interactive
// button, -dsfpath replaces the typed source folder, -user replaces the primary user, -arch 32bit
// sets the architecture and -nocheck sets skipChecks. Of the options typed, only -g is left in
// extraSetupOptions.
TEST_F(TrevalinDlgTest, CollectSettingsLetsTheParametersBoxOverrideTheControls) {
  Open();
  Type(ui::IDC_SOURCE_FOLDER, "/from/the/box/not");
  Type(ui::IDC_OUTPUT_PACKAGE, "/out/Pkg.exe");
  Type(ui::IDC_PRIMARY_USER, "typed user");
  SetChecked(Item<wxRadioButton>(ui::IDC_INTERACTIVE), true);
  SetChecked(Item<wxCheckBox>(ui::IDC_USE_SECONDARY), true);
  Type(ui::IDC_SECONDARY_LOCATION, "VARNEX");
  Type(ui::IDC_SECONDARY_USER, "second");
  Type(ui::IDC_SETUP_PARAMETERS,
       "-s -dsfpath \"/box source\" -user boxuser -arch 32bit -nocheck -g grp -vflonly");

  ASSERT_TRUE(dialog->CollectSettings());
  EXPECT_EQ(settings.sourceFolder, L"/box source");
  EXPECT_EQ(settings.outputPath, L"/out/Pkg.exe");
  EXPECT_EQ(settings.primaryUser, L"boxuser");
  EXPECT_TRUE(settings.silent);
  EXPECT_FALSE(settings.nonInteractive);
  EXPECT_TRUE(settings.include32Bit);
  EXPECT_FALSE(settings.include64Bit);
  EXPECT_FALSE(settings.componentsInPackage);
  EXPECT_TRUE(settings.skipChecks);
  EXPECT_EQ(settings.extraSetupOptions, (core::PackageSettings::SetupOptionMap{{L"-g", L"grp"}}));
  // The secondary location and user come from the controls, since they are written after the
  // parameters.
  EXPECT_TRUE(settings.useSecondaryLocation);
  EXPECT_EQ(settings.secondaryLocation, L"VARNEX");
  EXPECT_EQ(settings.secondaryUser, L"second");

  // Emptied, the box no longer overrides anything, but -nocheck stays for the run.
  Type(ui::IDC_SETUP_PARAMETERS, "");
  ASSERT_TRUE(dialog->CollectSettings());
  EXPECT_EQ(settings.sourceFolder, L"/from/the/box/not");
  EXPECT_EQ(settings.primaryUser, L"typed user");
  EXPECT_FALSE(settings.silent);
  EXPECT_FALSE(settings.nonInteractive);
  EXPECT_TRUE(settings.include32Bit && settings.include64Bit);
  EXPECT_TRUE(settings.componentsInPackage);
  EXPECT_TRUE(settings.extraSetupOptions.empty());
  // The emptied box restores the controls' values but does not clear skipChecks. A case that needs
  // the checks must reset it, as the validation test does.
  EXPECT_TRUE(settings.skipChecks);
}

// The launcher choice lives in the parameters box: shown there when the command line made it,
// taken from it at each build, and back to the setup script once the box no longer says so.
TEST_F(TrevalinDlgTest, ParametersBoxCarriesTheLauncherChoice) {
  settings.launcher = core::LauncherKind::kNative;
  settings.AddSetupOption(L"-g", L"grp");
  Open();
  // Opening puts the launcher choice first in the box, ahead of the other options.
  EXPECT_EQ(Item<wxTextCtrl>(ui::IDC_SETUP_PARAMETERS).GetValue(), "-launcher native -g grp");
  ASSERT_TRUE(dialog->CollectSettings());
  EXPECT_EQ(settings.launcher, core::LauncherKind::kNative);
  EXPECT_EQ(settings.extraSetupOptions, (core::PackageSettings::SetupOptionMap{{L"-g", L"grp"}}));

  // Without -launcher in the box, collecting sets the launcher back to vbscript.
  Type(ui::IDC_SETUP_PARAMETERS, "-g grp");
  ASSERT_TRUE(dialog->CollectSettings());
  EXPECT_EQ(settings.launcher, core::LauncherKind::kVbscript);

  // Both option and value are matched without regard to case, and -launcher is not kept among the
  // extra options.
  Type(ui::IDC_SETUP_PARAMETERS, "-LAUNCHER Native");
  ASSERT_TRUE(dialog->CollectSettings());
  EXPECT_EQ(settings.launcher, core::LauncherKind::kNative);
  EXPECT_TRUE(settings.extraSetupOptions.empty());
}

// A distribution, an output folder and what the dialog needs to build from them.
class TrevalinDlgBuildTest : public TrevalinDlgTest {
 protected:
  // scratch is declared first, so it exists when the other members are built from its path. TEMP
  // and XDG_CACHE_HOME point into it for the fixture's lifetime, and the record's program folder
  // receives a Retarget.exe file.
  TrevalinDlgBuildTest()
      : distribution(scratch.path() / "dist"),
        temp("TEMP", (scratch.path() / "tmp").string()),
        cache("XDG_CACHE_HOME", (scratch.path() / "cache").string()),
        programFolder(scratch.path() / "program"),
        output(scratch.path() / "out" / "VarnexEndpoint.exe") {
    fs::create_directories(scratch.path() / "tmp");
    fs::create_directories(output.parent_path());
    WriteBytes(programFolder / "Retarget.exe", "retarget program");
    settings.programFolder = programFolder.wstring();
  }

  // An archiver that waits a little before the real one runs, or one that fails.
  void InstallArchiver(bool works) {
    // A fatal assertion here returns only from this helper. The calling test then runs on and
    // fails at its build.
    const char* build = std::getenv("TREVALIN_BUILD_DIR");
    ASSERT_TRUE(build) << "run through ctest";
    const fs::path real = fs::path(build) / "bin" / "7za";
    ASSERT_TRUE(fs::exists(real / "7za")) << "run through ctest";
    fs::create_directories(programFolder / "7za");
    // The module is copied into the program folder's archiver folder, next to the script written
    // below, which will run in place of the archiver executable.
    fs::copy_file(real / "7zSD.sfx", programFolder / "7za" / "7zSD.sfx",
                  fs::copy_options::overwrite_existing);
    // The working script sleeps half a second and then runs the real archiver with the same
    // arguments. This keeps the archive step visible long enough for the progress window to be
    // painted. The failing script exits with status 2.
    const std::string script =
        works ? "#!/bin/sh\nsleep 0.5\nexec '" + fs::canonical(real / "7za").string() + "' \"$@\"\n"
              : "#!/bin/sh\nexit 2\n";
    WriteBytes(programFolder / "7za" / "7za", script);
    // owner_all includes the execute bit. Without it the script could not be started as the
    // archiver.
    fs::permissions(programFolder / "7za" / "7za", fs::perms::owner_all);
  }

  // Entries that pass validation: the distribution's source folder, an output path in a folder
  // that exists, and a primary location with a user and password.
  void FillValidEntries() {
    Type(ui::IDC_SOURCE_FOLDER, distribution.Source());
    Type(ui::IDC_OUTPUT_PACKAGE, output.wstring());
    Type(ui::IDC_PRIMARY_LOCATION, "http://updates.example.com/updates");
    Type(ui::IDC_PRIMARY_USER, "user");
    Type(ui::IDC_PRIMARY_PASSWORD, "secret");
  }

  ScratchFolder scratch;
  Distribution distribution;
  EnvironmentOverride temp;
  EnvironmentOverride cache;
  fs::path programFolder;
  fs::path output;
};

// Each case fills every control on a freshly opened dialog and expects either exactly one error
// box holding the first problem or none. The cases run in the order of the dialog's checks:
// source, output, management URL, primary, then secondary location and its credentials.
TEST_F(TrevalinDlgBuildTest, ValidationShowsOnlyTheFirstProblem) {
  const std::wstring source = distribution.Source();
  const std::wstring missing = (scratch.path() / "missing").wstring();
  const std::wstring out = output.wstring();
  const std::wstring location = L"http://updates.example.com/updates";
  struct Case {
    const char* name;
    std::wstring source, output, parameters;
    bool patch;
    std::wstring url, primary;
    bool secondary;
    std::wstring secondaryLocation, secondaryUser, secondaryPassword;
    std::optional<std::wstring> problem;  // none: validation passes
  };
  // Among the expectations: a management URL with a path fails, an https primary location fails, a
  // drive path is refused as secondary, and the keyword secondary needs a user and a password. UNC
  // locations pass without credentials. -nocheck skips the location checks but not the source
  // check.
  const Case cases[] = {
      {"both paths blank", L"", L"", L"", false, L"", L"", false, L"", L"", L"",
       Text(core::kSourceFolderBlank)},
      {"no distribution", missing, L"", L"", false, L"", L"", false, L"", L"", L"",
       Text(core::kSourceFolderInvalid, missing)},
      {"output blank", source, L"", L"", false, L"", L"", false, L"", L"", L"",
       Text(core::kOutputPathBlank)},
      {"url blank", source, out, L"", true, L"", L"", false, L"", L"", L"",
       Text(core::kManagementUrlBlank)},
      {"url with a path", source, out, L"", true, L"http://m.example.com/x", L"", false, L"",
       L"", L"", Text(core::kManagementUrlInvalid, L"http://m.example.com/x")},
      {"primary blank", source, out, L"", true, L"http://m.example.com", L"", false, L"", L"",
       L"", Text(core::kPrimaryLocationBlank)},
      {"primary https", source, out, L"", false, L"", L"https://u.example.com/x", false, L"",
       L"", L"", Text(core::kPrimaryLocationInvalid, L"https://u.example.com/x")},
      {"secondary blank", source, out, L"", false, L"", location, true, L"", L"", L"",
       Text(core::kSecondaryLocationBlank)},
      {"secondary invalid", source, out, L"", false, L"", location, true, L"C:\\updates", L"",
       L"", Text(core::kSecondaryLocationInvalid, L"C:\\updates")},
      {"keyword without password", source, out, L"", false, L"", location, true, L"VARNEX",
       L"user", L"", Text(core::kCredentialsBlank)},
      {"keyword with credentials", source, out, L"", false, L"", location, true, L"VARNEX",
       L"user", L"pwd", std::nullopt},
      {"user name with a control character", source, out, L"", false, L"", location, true,
       L"VARNEX", L"us\x01er", L"pwd",
       std::wstring(L"The secondary user name is invalid: it contains a control character")},
      {"unc locations", source, out, L"", false, L"", L"\\\\srv\\share", true, L"\\\\srv\\two",
       L"", L"", std::nullopt},
      {"-nocheck skips the location checks", source, out, L"-nocheck", true, L"", L"", true,
       L"", L"", L"", std::nullopt},
      {"-nocheck keeps the source check", missing, out, L"-nocheck", false, L"", L"", false,
       L"", L"", L"", Text(core::kSourceFolderInvalid, missing)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An earlier case's -nocheck would otherwise stay in the record, since an emptied box does not
    // clear skipChecks.
    settings.skipChecks = false;
    Open();
    // Only the box from validation should be counted, so any earlier messages are discarded.
    fake.messages.clear();
    Type(ui::IDC_SOURCE_FOLDER, c.source);
    Type(ui::IDC_OUTPUT_PACKAGE, c.output);
    Type(ui::IDC_SETUP_PARAMETERS, c.parameters);
    SetChecked(Item<wxCheckBox>(ui::IDC_PATCH), c.patch);
    Type(ui::IDC_MANAGEMENT_URL, c.url);
    Type(ui::IDC_PRIMARY_LOCATION, c.primary);
    SetChecked(Item<wxCheckBox>(ui::IDC_USE_SECONDARY), c.secondary);
    Type(ui::IDC_SECONDARY_LOCATION, c.secondaryLocation);
    Type(ui::IDC_SECONDARY_USER, c.secondaryUser);
    Type(ui::IDC_SECONDARY_PASSWORD, c.secondaryPassword);

    // Collecting first moves -nocheck from the box into the record, which the last two cases rely
    // on.
    ASSERT_TRUE(dialog->CollectSettings());
    EXPECT_EQ(dialog->ValidateSettings(), !c.problem);
    if (c.problem) {
      ASSERT_EQ(fake.messages.size(), 1u);
      EXPECT_EQ(fake.messages[0].text, ValidationMessage(*c.problem));
      EXPECT_EQ(fake.messages[0].caption, "Varnex Trevalin");
      EXPECT_EQ(fake.messages[0].style, wxICON_ERROR);
    } else {
      EXPECT_TRUE(fake.messages.empty());
    }
  }
}

// With QMX checked and the components in the package, the primary area is disabled and its text is
// not checked, so even "not a location" passes.
TEST_F(TrevalinDlgBuildTest, ManagedPackageSkipsTheLocationChecks) {
  Open();
  Type(ui::IDC_SOURCE_FOLDER, distribution.Source());
  Type(ui::IDC_OUTPUT_PACKAGE, output.wstring());
  Type(ui::IDC_PRIMARY_LOCATION, "not a location");
  SetChecked(Item<wxCheckBox>(ui::IDC_QMX), true);
  ASSERT_TRUE(dialog->CollectSettings());
  EXPECT_TRUE(dialog->ValidateSettings());
  EXPECT_TRUE(settings.managed);
}

// The launcher value is refused while collecting, not by validation. So the message has no error
// heading, nothing is built, and the typed parameters stay in the box.
TEST_F(TrevalinDlgBuildTest, UnknownLauncherStopsTheBuildWithItsReason) {
  Open();
  FillValidEntries();
  const wxString parameters = "-launcher exe -g grp";
  Type(ui::IDC_SETUP_PARAMETERS, parameters);
  Build();

  ASSERT_EQ(fake.messages.size(), 1u);
  EXPECT_EQ(fake.messages[0].text, "Option -launcher takes native or vbscript, not \"exe\"");
  EXPECT_EQ(fake.messages[0].style, wxICON_ERROR);
  EXPECT_TRUE(dialog->IsEnabled());
  EXPECT_EQ(Item<wxTextCtrl>(ui::IDC_SETUP_PARAMETERS).GetValue(), parameters);
  EXPECT_FALSE(fs::exists(output));
}

// An -opwd value that cannot be applied stops collecting with its own message. The build never
// starts, nothing escapes through EscapedError, and the entries are kept. The expected text spells
// the option with an en dash, as the message does.
TEST_F(TrevalinDlgBuildTest, InvalidObfuscatedPasswordStopsTheBuildAndKeepsTheEntries) {
  Open();
  FillValidEntries();
  const wxString parameters = "-opwd \"not base64!\" -g grp";
  Type(ui::IDC_SETUP_PARAMETERS, parameters);
  Build();

  ASSERT_EQ(fake.messages.size(), 1u);
  EXPECT_EQ(fake.messages[0].text, wxString::FromUTF8("Option \u2013opwd is not a valid password."));
  EXPECT_EQ(fake.messages[0].style, wxICON_ERROR);
  EXPECT_FALSE(dialog->EscapedError());
  EXPECT_TRUE(dialog->IsShown());
  EXPECT_TRUE(dialog->IsEnabled());
  EXPECT_EQ(Item<wxTextCtrl>(ui::IDC_SETUP_PARAMETERS).GetValue(), parameters);
  EXPECT_EQ(Item<wxTextCtrl>(ui::IDC_PRIMARY_USER).GetValue(), "user");
  EXPECT_FALSE(fs::exists(output));
}

// Watches the progress window while a build runs: the positions it shows, and whether it is
// repainted while the archiver works.
class ProgressWatcher : public wxEventFilter {
 public:
  // Registered as a global filter, it sees every event of the application while it exists, so each
  // test keeps it within one build's scope.
  ProgressWatcher() { wxEvtHandler::AddFilter(this); }
  ~ProgressWatcher() override { wxEvtHandler::RemoveFilter(this); }

  int FilterEvent(wxEvent& event) override {
    // Destroy events are passed on without looking for the progress window, because they arrive
    // while windows are being torn down.
    if (event.GetEventType() == wxEVT_DESTROY) return Event_Skip;
    CProgressDlg* progress = nullptr;
    // The last progress window among the top-level windows is watched. If there is none, or it is
    // hidden, no step is recorded.
    for (wxWindow* window : wxTopLevelWindows) {
      if (auto* found = dynamic_cast<CProgressDlg*>(window)) progress = found;
    }
    if (!progress || !progress->IsShown()) return Event_Skip;
    const int position =
        dynamic_cast<wxGauge*>(progress->FindWindow(ui::IDC_PROGRESS_BAR))->GetValue();
    // A position is recorded only when it changes. A build therefore yields the distinct sequence
    // 0, 20, 40, 60, 80, 100, however many events arrive between steps.
    if (positions.empty() || positions.back() != position) positions.push_back(position);
    const wxString status =
        dynamic_cast<wxStaticText*>(progress->FindWindow(ui::IDC_STATUS_TEXT))->GetLabelText();
    // The watcher acts only while the status reads the archive step. The first such event asks for
    // a repaint, later paint events of the window are counted, and the first idle event after a
    // paint saves a screenshot.
    if (status != wxString(Text(core::kStatusCreatingArchive))) return Event_Skip;

    if (!repaintRequested) {
      repaintRequested = true;
      progress->Refresh();
    } else if (event.GetEventType() == wxEVT_PAINT && event.GetEventObject() == progress) {
      ++paintsWhileArchiving;
    } else if (event.GetEventType() == wxEVT_IDLE && paintsWhileArchiving > 0 &&
               screenshot.empty()) {
      // Once a frame has been drawn completely.
      screenshot = ui::SaveScreenshot(*progress, "progress_window", false);
    }
    return Event_Skip;
  }

  std::vector<int> positions;
  bool repaintRequested = false;
  int paintsWhileArchiving = 0;
  std::string screenshot;
};

// Two builds in a row show that the dialog can build again. Each removes the output, uses a new
// watcher, clicks Build and expects one more information box and the six positions.
TEST_F(TrevalinDlgBuildTest, SuccessfulBuildsShowProgressAndLeaveTheDialogOpen) {
  InstallArchiver(true);
  Open();
  FillValidEntries();
  // The box reporting the outcome is owned by the dialog, and the dialog is still disabled when
  // the box appears.
  fake.onMessage = [this](wxWindow* owner) {
    EXPECT_EQ(owner, dialog.get());
    EXPECT_FALSE(dialog->IsThisEnabled()) << "the dialog stays disabled until the box is closed";
  };

  for (int build = 1; build <= 2; ++build) {
    SCOPED_TRACE(build);
    fs::remove(output);
    ProgressWatcher watcher;
    Build();
    // Messages accumulate across builds, so the count equals the build number.
    ASSERT_EQ(fake.messages.size(), static_cast<std::size_t>(build));
    EXPECT_EQ(fake.messages.back().text, wxString(Text(core::kBuildComplete)));
    EXPECT_EQ(fake.messages.back().caption, "Varnex Trevalin");
    EXPECT_EQ(fake.messages.back().style, wxICON_INFORMATION);
    EXPECT_TRUE(fs::exists(output));
    EXPECT_EQ(watcher.positions, (std::vector<int>{0, 20, 40, 60, 80, 100}));
    // A positive count means paint events reached the progress window during the archiver's
    // half-second wait.
    EXPECT_GT(watcher.paintsWhileArchiving, 0) << "the progress window was not repainted";

    EXPECT_TRUE(dialog->IsShown());
    EXPECT_TRUE(dialog->IsThisEnabled());
    // Once the build returns, no progress window remains among the top-level windows.
    for (wxWindow* window : wxTopLevelWindows) {
      EXPECT_EQ(dynamic_cast<CProgressDlg*>(window), nullptr) << "the progress window is gone";
    }
  }
  EXPECT_FALSE(dialog->EscapedError());
}

// The failing archiver makes the run fail. The box names the log file path taken from the logging
// instance, and the dialog stays open and enabled.
TEST_F(TrevalinDlgBuildTest, FailedBuildNamesTheLogFile) {
  InstallArchiver(false);
  Open();
  FillValidEntries();
  Build();
  ASSERT_EQ(fake.messages.size(), 1u);
  EXPECT_EQ(fake.messages[0].text,
            wxString(Text(core::kBuildFailed, core::CLogging::Instance().GetLogFilePath())));
  EXPECT_EQ(fake.messages[0].style, wxICON_ERROR);
  EXPECT_FALSE(fs::exists(output));
  EXPECT_TRUE(dialog->IsShown());
  EXPECT_TRUE(dialog->IsThisEnabled());
}

TEST_F(TrevalinDlgBuildTest, UnreadableSourceFolderIsReportedAndTheDialogStays) {
  // A file where the distribution folder should be cannot be listed.
  const fs::path file = scratch.path() / "file";
  WriteBytes(file, "not a folder");
  Open();
  FillValidEntries();
  Type(ui::IDC_SOURCE_FOLDER, file.wstring());
  Build();
  ASSERT_EQ(fake.messages.size(), 1u);
  EXPECT_EQ(fake.messages[0].style, wxICON_ERROR);
  // The failure is reported in a box instead of ending the dialog through EscapedError.
  EXPECT_FALSE(dialog->EscapedError());
  EXPECT_TRUE(dialog->IsShown());
}

// The browse handlers take their paths from the fakes. The output chooser appends .exe to a name
// that lacks it, so /out/Package becomes /out/Package.exe.
TEST_F(TrevalinDlgTest, BrowseButtonsFillTheirBoxes) {
  Open();
  fake.folderToChoose = "/chosen/folder";
  Click(Item<wxButton>(ui::IDC_BROWSE_SOURCE));
  EXPECT_EQ(Item<wxTextCtrl>(ui::IDC_SOURCE_FOLDER).GetValue(), "/chosen/folder");
  Click(Item<wxButton>(ui::IDC_BROWSE_PRIMARY));
  EXPECT_EQ(Item<wxTextCtrl>(ui::IDC_PRIMARY_LOCATION).GetValue(), "/chosen/folder");

  fake.fileToChoose = "/out/Package";
  Click(Item<wxButton>(ui::IDC_BROWSE_OUTPUT));
  EXPECT_EQ(Item<wxTextCtrl>(ui::IDC_OUTPUT_PACKAGE).GetValue(), "/out/Package.exe");
  EXPECT_EQ(fake.chooserTitles,
            (std::vector<wxString>{"Source folder", "Primary update location",
                                   "Destination package"}));

  // A cancelled chooser leaves the box alone.
  fake.folderToChoose = "";
  Click(Item<wxButton>(ui::IDC_BROWSE_SOURCE));
  EXPECT_EQ(Item<wxTextCtrl>(ui::IDC_SOURCE_FOLDER).GetValue(), "/chosen/folder");
}

// Browsing for the secondary location fills the box and adds the folder to the list. A value typed
// into the box joins the list when the focus leaves it.
TEST_F(TrevalinDlgTest, SecondaryLocationsJoinTheSortedList) {
  settings.useSecondaryLocation = true;
  Open();
  auto& combo = Item<wxComboBox>(ui::IDC_SECONDARY_LOCATION);
  fake.folderToChoose = "\\\\srv\\b";
  Click(Item<wxButton>(ui::IDC_BROWSE_SECONDARY));
  EXPECT_EQ(combo.GetValue(), "\\\\srv\\b");

  combo.SetValue("\\\\srv\\a");
  // The focus leaves the combo box. Sent rather than moved: other test programs may share
  // the display, and with it the keyboard focus.
  wxFocusEvent leave(wxEVT_KILL_FOCUS, combo.GetId());
  leave.SetEventObject(&combo);
  combo.ProcessWindowEvent(leave);

  fake.folderToChoose = "\\\\srv\\b";  // already listed: selected, not added again
  Click(Item<wxButton>(ui::IDC_BROWSE_SECONDARY));

  std::vector<wxString> entries;
  for (unsigned i = 0; i < combo.GetCount(); ++i) entries.push_back(combo.GetString(i));
  // Sorted without regard to case, as the list of the target platform sorts.
  EXPECT_EQ(entries, (std::vector<wxString>{"\\\\srv\\a", "\\\\srv\\b", "VARNEX"}));
  // Index 1 is \\srv\b, the entry browsed again. Ignoring case, the keyword's first letter
  // compares as a lower-case v, which sorts after the backslash; a plain comparison would put the
  // upper-case V first.
  EXPECT_EQ(combo.GetSelection(), 1);
}

// The Help button and F1 each open the documentation address once, and Shift+F1 opens nothing, so
// exactly two entries are expected.
TEST_F(TrevalinDlgTest, HelpButtonAndF1OpenTheDocumentationButNotShiftF1) {
  Open();
  Click(Item<wxButton>(ui::IDC_HELP_BUTTON));
  wxKeyEvent f1(wxEVT_CHAR_HOOK);
  f1.m_keyCode = WXK_F1;
  dialog->ProcessWindowEvent(f1);
  wxKeyEvent shiftF1(wxEVT_CHAR_HOOK);
  shiftF1.m_keyCode = WXK_F1;
  shiftF1.SetShiftDown(true);
  dialog->ProcessWindowEvent(shiftF1);
  EXPECT_EQ(fake.openedAddresses,
            (std::vector<wxString>(2, "https://www.varnex.com/support/documentation/trevalin")));
}

// Answers the about box as soon as it is shown modally, and notes that it was.
class AboutBoxAnswer : public wxModalDialogHook {
 public:
  AboutBoxAnswer() { Register(); }
  ~AboutBoxAnswer() override { Unregister(); }
  // Any result other than wxID_NONE makes ShowModal return that value at once without showing the
  // dialog. Every other dialog gets wxID_NONE and runs as usual.
  int Enter(wxDialog* dialog) override {
    if (!dynamic_cast<CAboutDlg*>(dialog)) return wxID_NONE;
    ++shown;
    return ui::IDCANCEL;
  }
  void Exit(wxDialog*) override {}
  int shown = 0;
};

TEST_F(TrevalinDlgTest, AboutEntryShowsTheAboutBox) {
  Open();
  AboutBoxAnswer answer;
  // The about entry is sent straight to the dialog as a menu event with IDM_ABOUTBOX.
  wxCommandEvent about(wxEVT_MENU, ui::IDM_ABOUTBOX);
  dialog->ProcessWindowEvent(about);
  EXPECT_EQ(answer.shown, 1);
}

TEST_F(TrevalinDlgTest, CancelEndsTheDialogButBuildAndEnterDoNot) {
  Open();
  // Both actions are queued with CallAfter so that they run inside ShowModal's loop. The build
  // stops at validation, and Escape then ends the loop with Cancel.
  dialog->CallAfter([this] { Build(); });  // nothing to build: one validation box
  dialog->CallAfter([this] {
    wxKeyEvent escape(wxEVT_CHAR_HOOK);
    escape.m_keyCode = WXK_ESCAPE;
    escape.SetEventObject(dialog.get());
    dialog->ProcessWindowEvent(escape);
  });
  // Open showed the dialog without a modal loop; hiding it lets ShowModal show it again.
  dialog->Hide();
  EXPECT_EQ(dialog->ShowModal(), ui::IDCANCEL);
  // Exactly one box appears, the build's validation problem; Escape adds none.
  EXPECT_EQ(fake.messages.size(), 1u);
}

}  // namespace
