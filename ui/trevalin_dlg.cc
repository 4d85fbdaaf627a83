/*
 * Implements the main dialog of the dialog mode, which edits a caller-owned PackageSettings and
 * builds a package from it. The constructor creates every control from the kItems table, caches
 * typed pointers to the ones used later and binds handlers, each wrapped so that an escaping
 * exception ends the dialog and is kept in escapedError. OnInitDialog fills the controls from the
 * settings, and the click handlers keep dependent areas enabled or disabled through
 * UpdateControlStates. Build copies the controls back into the settings, parses the
 * setup-parameters box over them, validates the result and then runs PackageBuilder behind a
 * progress window. Messages, choosers and the browser all go through the injected DialogServices.
 */
#include "ui/trevalin_dlg.h"

#include <memory>
#include <string>
#include <type_traits>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "cli/command_line_parser.h"
#include "core/input_validator.h"
#include "core/string_table.h"
#include "pipeline/package_builder.h"
#include "platform/text_encoding.h"
#include "ui/about_dlg.h"
#include "ui/dialog_template.h"
#include "ui/progress_dlg.h"
#include "ui/resource_ids.h"
#include "ui/trevalin_icon.h"

// Address that OnHelp passes to services.openAddress, used for both the Help button and F1.
const char CTrevalinDlg::kDocumentationAddress[] =
    "https://www.varnex.com/support/documentation/trevalin";

namespace {

// Dialog units of the template; SetTemplateFrame converts them to a pixel client size.
constexpr int kTemplateWidth = 488;
constexpr int kTemplateHeight = 335;

// Selects which control class CreateTemplateItems instantiates for a table row.
enum class Kind { GroupBox, Label, Edit, PasswordEdit, Button, CheckBox, Radio, Combo };

// Bit flags that are ORed together per row, for example kGroupStart | kNoTabStop == 3.
enum Flags : unsigned {
  kNone = 0,
  kGroupStart = 1,  // starts a group of radio buttons
  kNoTabStop = 2,
  kDisabled = 4,
};

// One table row. rect is in dialog units, and rows whose id is wxID_ANY are never looked up after
// creation.
struct TemplateItem {
  int id;
  Kind kind;
  const char* text;
  ui::DialogRect rect;
  unsigned flags;
};

// Template 102, in template order, which is also the tab order.
const TemplateItem kItems[] = {
    {wxID_ANY, Kind::GroupBox, "Package", {7, 7, 474, 195}, kNone},
    {wxID_ANY, Kind::Label, "Source &folder:", {18, 19, 72, 8}, kNone},
    {ui::IDC_SOURCE_FOLDER, Kind::Edit, "", {115, 17, 282, 14}, kNone},
    {ui::IDC_BROWSE_SOURCE, Kind::Button, "Browse...", {413, 16, 57, 16}, kNone},
    {ui::IDC_QMX, Kind::CheckBox, "Remote Management System (QMX)", {18, 36, 130, 10}, kGroupStart},
    {ui::IDC_FIREWALL, Kind::CheckBox, "Firewall", {18, 68, 80, 10}, kGroupStart},
    {ui::IDC_PATCH, Kind::CheckBox, "Patch", {18, 84, 80, 10}, kGroupStart},
    {ui::IDC_MANAGEMENT_URL_LABEL, Kind::Label, "Management server URL:", {140, 70, 85, 8}, kNone},
    {ui::IDC_MANAGEMENT_URL, Kind::Edit, "", {240, 69, 230, 14}, kDisabled},
    {ui::IDC_INCLUDE_LABEL, Kind::Label, "Include selected components:", {18, 117, 102, 9}, kNone},
    {ui::IDC_IN_PACKAGE, Kind::Radio, "In the package", {140, 117, 77, 10}, kGroupStart},
    {ui::IDC_DOWNLOAD_COMPONENTS, Kind::Radio, "Configure Freshline to download components",
     {240, 117, 198, 10}, kNone},
    {ui::IDC_OS_TYPE_LABEL, Kind::Label, "Operating &system type:", {18, 132, 117, 9}, kNone},
    {ui::IDC_ARCH_BOTH, Kind::Radio, "32-bit and 64-bit", {140, 132, 77, 10},
     kGroupStart | kNoTabStop},
    {ui::IDC_ARCH_32, Kind::Radio, "32-bit only", {240, 132, 77, 10}, kNoTabStop},
    {ui::IDC_ARCH_64, Kind::Radio, "64-bit only", {334, 132, 77, 10}, kNoTabStop},
    {wxID_ANY, Kind::Label, "&Installation type:", {18, 147, 117, 9}, kNone},
    {ui::IDC_SILENT, Kind::Radio, "Silent", {140, 147, 77, 10}, kGroupStart | kNoTabStop},
    {ui::IDC_NON_INTERACTIVE, Kind::Radio, "Non-interactive", {240, 147, 77, 10}, kNoTabStop},
    {ui::IDC_INTERACTIVE, Kind::Radio, "Interactive", {334, 147, 77, 10}, kNoTabStop},
    {wxID_ANY, Kind::Label, "&Additional setup parameters:", {18, 163, 117, 9}, kNone},
    {ui::IDC_SETUP_PARAMETERS, Kind::Edit, "", {118, 162, 282, 14}, kNone},
    {wxID_ANY, Kind::Label, "&Output package:", {18, 180, 72, 8}, kNone},
    {ui::IDC_OUTPUT_PACKAGE, Kind::Edit, "", {118, 179, 282, 14}, kNone},
    {ui::IDC_BROWSE_OUTPUT, Kind::Button, "Browse...", {413, 179, 57, 16}, kNone},
    {wxID_ANY, Kind::GroupBox, "Updating", {7, 204, 474, 102}, kNone},
    {ui::IDC_PRIMARY_LABEL, Kind::Label, "&Primary update location:", {18, 215, 91, 8}, kNone},
    {ui::IDC_PRIMARY_LOCATION, Kind::Edit, "", {118, 214, 282, 14}, kNone},
    {ui::IDC_BROWSE_PRIMARY, Kind::Button, "Browse...", {413, 213, 57, 16}, kNone},
    {ui::IDC_PRIMARY_USER_LABEL, Kind::Label, "User&name:", {18, 233, 82, 8}, kNone},
    {ui::IDC_PRIMARY_USER, Kind::Edit, "", {118, 231, 132, 14}, kNone},
    {ui::IDC_PRIMARY_PASSWORD_LABEL, Kind::Label, "Pass&word:", {281, 234, 53, 8}, kNone},
    {ui::IDC_PRIMARY_PASSWORD, Kind::PasswordEdit, "", {339, 232, 132, 14}, kNone},
    {ui::IDC_USE_SECONDARY, Kind::CheckBox, "Use a secondary location", {18, 254, 182, 10}, kNone},
    {ui::IDC_SECONDARY_LABEL, Kind::Label, "Secondary update &location:", {18, 269, 89, 8}, kNone},
    {ui::IDC_SECONDARY_LOCATION, Kind::Combo, "", {118, 268, 282, 14}, kNone},
    {ui::IDC_BROWSE_SECONDARY, Kind::Button, "Browse...", {413, 267, 57, 16}, kNone},
    {ui::IDC_SECONDARY_USER_LABEL, Kind::Label, "Userna&me:", {18, 286, 82, 8}, kNone},
    {ui::IDC_SECONDARY_USER, Kind::Edit, "", {118, 285, 132, 14}, kNone},
    {ui::IDC_SECONDARY_PASSWORD_LABEL, Kind::Label, "Passwo&rd:", {281, 286, 53, 8}, kNone},
    {ui::IDC_SECONDARY_PASSWORD, Kind::PasswordEdit, "", {338, 285, 132, 14}, kNone},
    {ui::IDOK, Kind::Button, "Build Package", {298, 311, 57, 16}, kNone},
    {ui::IDCANCEL, Kind::Button, "Cancel", {362, 311, 57, 16}, kNone},
    {ui::IDC_HELP_BUTTON, Kind::Button, "Help", {424, 311, 57, 16}, kNone},
    {ui::IDC_NETX, Kind::CheckBox, "NETX", {18, 100, 29, 10}, kNone},
    {ui::IDC_EXPLOIT_PREVENTION, Kind::CheckBox, "Exploit Prevention", {18, 52, 162, 10}, kNone},
};

// The combo box's list when the dialog opens: the keyword for the maker's own update servers.
const char kSecondaryListKeyword[] = "VARNEX";

// A radio button that the Tab key passes by; its group is reached through its label's mnemonic
// or the arrow keys.
class NoTabStopRadioButton : public wxRadioButton {
 public:
  using wxRadioButton::wxRadioButton;
  // Returning false makes Tab navigation skip the button, while a click or the arrow keys can
  // still focus it.
  bool AcceptsFocusFromKeyboard() const override { return false; }
};

// Check boxes and radio buttons of this toolkit draw a larger mark than the template's font
// leaves room for: one whose text would be cut grows to the right, and one that is too low
// grows evenly about its middle, so that it stays in line with its label.
void FitToText(wxWindow& control) {
  // Worked example in pixels: a rect of 130×16 with a best size of 150×20 becomes 150 wide with x
  // unchanged, and y moves up by (20-16)/2 = 2 as the height becomes 20.
  const wxSize best = control.GetBestSize();
  wxRect rect = control.GetRect();
  if (best.GetWidth() > rect.GetWidth()) rect.SetWidth(best.GetWidth());
  if (best.GetHeight() > rect.GetHeight()) {
    rect.SetY(rect.GetY() - (best.GetHeight() - rect.GetHeight()) / 2);
    rect.SetHeight(best.GetHeight());
  }
  control.SetSize(rect);
}

// An empty result also marks a missing table entry, and BrowseForFolder and OnBrowseOutput stop on
// it.
wxString LoadString(int id) {
  std::wstring text;
  if (!core::LoadText(id, text)) return wxString();
  return wxString(text);
}

// Loads the pattern for id and substitutes insert as its single argument.
wxString Formatted(int id, const std::wstring& insert) {
  std::wstring pattern;
  core::LoadText(id, pattern);
  return wxString(core::FormatText(pattern, {insert}));
}

// Exception texts are UTF-8; a text that is not is shown in the locale's charset.
wxString ErrorText(const std::exception& error) {
  // FromUTF8 yields an empty string for invalid UTF-8, which triggers the locale fallback; an
  // empty what() stays empty either way.
  wxString text = wxString::FromUTF8(error.what());
  if (text.empty()) text = wxString(error.what(), wxConvLocal);
  return text;
}

// The additional setup parameters as the box shows them: the options in key order, each
// followed by its value, quoted when it holds a blank.
wxString SetupParametersText(const core::PackageSettings::SetupOptionMap& options) {
  // Example: options {-lang: en, -path: C:\My Dir, -q: (empty)} give the text -lang en -path
  // "C:\My Dir" -q, with an empty value leaving the option alone.
  std::wstring text;
  for (const auto& [option, value] : options) {
    if (!text.empty()) text += L' ';
    text += option;
    if (!value.empty()) {
      text += L' ';
      if (value.find(L' ') != std::wstring::npos) {
        text += L'"' + value + L'"';
      } else {
        text += value;
      }
    }
  }
  return wxString(text);
}

// Restores the main dialog when a build ends, however it ends.
class BuildWindowsGuard {
 public:
  // The guard is declared inside RunBuild's block, so its destructor also runs when builder.Run
  // throws something other than a std::exception, and the main dialog is not left disabled.
  BuildWindowsGuard(wxDialog& mainDialog, CProgressDlg& progress)
      : mainDialog(mainDialog), progress(progress) {}
  ~BuildWindowsGuard() {
    progress.Hide();
    mainDialog.Enable(true);
  }
  BuildWindowsGuard(const BuildWindowsGuard&) = delete;
  BuildWindowsGuard& operator=(const BuildWindowsGuard&) = delete;

 private:
  wxDialog& mainDialog;
  CProgressDlg& progress;
};

}  // namespace

// Controls are created before BindHandlers because it binds directly to secondaryLocationBox,
// which is only set by CreateTemplateItems.
CTrevalinDlg::CTrevalinDlg(core::PackageSettings& settings, wxWindow* parent,
                           ui::DialogServices services)
    : wxDialog(parent, ui::IDD_TREVALIN_DIALOG, "Varnex Trevalin", wxDefaultPosition,
               wxDefaultSize, wxDEFAULT_DIALOG_STYLE),
      settings(settings),
      services(std::move(services)),
      log(core::CLogging::Instance()) {
  SetIcons(ui::TrevalinIcons());
  ui::SetTemplateFrame(*this, kTemplateWidth, kTemplateHeight);
  CreateTemplateItems();
  BindHandlers();
  Centre(wxBOTH);
}

CTrevalinDlg::~CTrevalinDlg() = default;

// Controls are created in table order, and that creation order is the toolkit's tab order.
void CTrevalinDlg::CreateTemplateItems() {
  for (const TemplateItem& item : kItems) {
    const wxPoint position = ui::TemplatePosition(*this, item.rect);
    const wxSize size = ui::TemplateSize(*this, item.rect);
    wxWindow* window = nullptr;
    switch (item.kind) {
      case Kind::GroupBox:
        window = new wxStaticBox(this, item.id, item.text, position, size);
        break;
      case Kind::Label:
        window = new wxStaticText(this, item.id, item.text, position, size, wxST_NO_AUTORESIZE);
        break;
      case Kind::Edit:
        window = new wxTextCtrl(this, item.id, wxEmptyString, position, size);
        break;
      case Kind::PasswordEdit:
        window = new wxTextCtrl(this, item.id, wxEmptyString, position, size, wxTE_PASSWORD);
        break;
      case Kind::Button:
        window = new wxButton(this, item.id, item.text, position, size);
        break;
      case Kind::CheckBox:
        window = new wxCheckBox(this, item.id, item.text, position, size);
        break;
      case Kind::Radio: {
        // wxRB_GROUP starts a new exclusive group; rows without it join the group of the nearest
        // earlier group start.
        const long style = (item.flags & kGroupStart) ? wxRB_GROUP : 0;
        if (item.flags & kNoTabStop) {
          window = new NoTabStopRadioButton(this, item.id, item.text, position, size, style);
        } else {
          window = new wxRadioButton(this, item.id, item.text, position, size, style);
        }
        break;
      }
      case Kind::Combo: {
        // The combo box starts with one entry, and wxCB_SORT keeps the entries that
        // AddOrSelectSecondary appends in sorted order.
        const wxString choices[] = {kSecondaryListKeyword};
        window = new wxComboBox(this, item.id, wxEmptyString, position, size, 1, choices,
                                wxCB_DROPDOWN | wxCB_SORT);
        break;
      }
    }
    // FitToText runs after creation because it needs the control's best size, which exists only
    // once the control does.
    if (item.kind == Kind::CheckBox || item.kind == Kind::Radio) FitToText(*window);
    if (item.flags & kDisabled) window->Enable(false);
  }

  // Finds a control by id and casts it to the exact type of the member being filled; a wrong id or
  // type leaves the member null and trips wxASSERT in debug builds.
  auto bound = [this](int id, auto*& control) {
    control = dynamic_cast<std::remove_reference_t<decltype(*control)>*>(FindWindow(id));
    wxASSERT(control);
  };
  bound(ui::IDC_SOURCE_FOLDER, sourceFolderBox);
  bound(ui::IDC_OUTPUT_PACKAGE, outputPackageBox);
  bound(ui::IDC_QMX, qmxCheck);
  bound(ui::IDC_FIREWALL, firewallCheck);
  bound(ui::IDC_PATCH, patchCheck);
  bound(ui::IDC_MANAGEMENT_URL, managementUrlBox);
  bound(ui::IDC_NETX, netxCheck);
  bound(ui::IDC_EXPLOIT_PREVENTION, exploitPreventionCheck);
  bound(ui::IDC_IN_PACKAGE, inPackageRadio);
  bound(ui::IDC_DOWNLOAD_COMPONENTS, downloadRadio);
  bound(ui::IDC_OS_TYPE_LABEL, osTypeLabel);
  bound(ui::IDC_INCLUDE_LABEL, includeLabel);
  bound(ui::IDC_MANAGEMENT_URL_LABEL, managementUrlLabel);
  bound(ui::IDC_ARCH_32, arch32Radio);
  bound(ui::IDC_ARCH_64, arch64Radio);
  bound(ui::IDC_ARCH_BOTH, archBothRadio);
  bound(ui::IDC_PRIMARY_LOCATION, primaryLocationBox);
  bound(ui::IDC_PRIMARY_USER, primaryUserBox);
  bound(ui::IDC_PRIMARY_PASSWORD, primaryPasswordBox);
  bound(ui::IDC_USE_SECONDARY, useSecondaryCheck);
  bound(ui::IDC_SECONDARY_LOCATION, secondaryLocationBox);
  bound(ui::IDC_SECONDARY_USER, secondaryUserBox);
  bound(ui::IDC_SECONDARY_PASSWORD, secondaryPasswordBox);
  bound(ui::IDC_INTERACTIVE, interactiveRadio);
  bound(ui::IDC_NON_INTERACTIVE, nonInteractiveRadio);
  bound(ui::IDC_SILENT, silentRadio);
  bound(ui::IDC_SETUP_PARAMETERS, setupParametersBox);
  bound(ui::IDOK, buildButton);

  // Enter builds; neither it nor the Build button ends the dialog. Escape and the close box do.
  buildButton->SetDefault();
  SetAffirmativeId(wxID_NONE);
  // With IDCANCEL as the escape id, Escape behaves like the Cancel button, whose handler ends the
  // dialog with IDCANCEL.
  SetEscapeId(ui::IDCANCEL);
}

// The on lambda binds one command event type and id to a member handler; every handler bound with
// it shares the same exception guard.
void CTrevalinDlg::BindHandlers() {
  // Every handler runs guarded: an error that escapes one ends the dialog, and the owner
  // reports it, instead of crossing the toolkit's event loop.
  auto on = [this](const wxEventTypeTag<wxCommandEvent>& type, int id, void (CTrevalinDlg::*handler)()) {
    Bind(type, [this, handler](wxCommandEvent&) {
      try {
        (this->*handler)();
      } catch (...) {
        // The exception is stored for the dialog's owner to report after ShowModal returns.
        // Enable(true) undoes the disabling RunBuild does, so the dialog never ends in a disabled
        // state.
        escapedError = std::current_exception();
        Enable(true);
        EndDialog(ui::IDCANCEL);
      }
    }, id);
  };
  on(wxEVT_BUTTON, ui::IDC_BROWSE_SOURCE, &CTrevalinDlg::OnBrowseSource);
  on(wxEVT_BUTTON, ui::IDC_BROWSE_OUTPUT, &CTrevalinDlg::OnBrowseOutput);
  on(wxEVT_BUTTON, ui::IDOK, &CTrevalinDlg::OnBuildPackage);
  on(wxEVT_CHECKBOX, ui::IDC_PATCH, &CTrevalinDlg::OnPatchClicked);
  on(wxEVT_CHECKBOX, ui::IDC_NETX, &CTrevalinDlg::UpdateControlStates);
  on(wxEVT_CHECKBOX, ui::IDC_EXPLOIT_PREVENTION, &CTrevalinDlg::OnExploitPreventionClicked);
  on(wxEVT_CHECKBOX, ui::IDC_QMX, &CTrevalinDlg::UpdateControlStates);
  on(wxEVT_RADIOBUTTON, ui::IDC_IN_PACKAGE, &CTrevalinDlg::UpdateControlStates);
  on(wxEVT_RADIOBUTTON, ui::IDC_DOWNLOAD_COMPONENTS, &CTrevalinDlg::UpdateControlStates);
  on(wxEVT_CHECKBOX, ui::IDC_USE_SECONDARY, &CTrevalinDlg::UpdateControlStates);
  on(wxEVT_BUTTON, ui::IDC_BROWSE_PRIMARY, &CTrevalinDlg::OnBrowsePrimary);
  on(wxEVT_BUTTON, ui::IDC_BROWSE_SECONDARY, &CTrevalinDlg::OnBrowseSecondary);
  on(wxEVT_BUTTON, ui::IDC_HELP_BUTTON, &CTrevalinDlg::OnHelp);
  // Cancel is bound outside the guard because EndDialog is all it does.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndDialog(ui::IDCANCEL); }, ui::IDCANCEL);

  // Skip lets the combo box's own focus handling continue after the typed text has been added to
  // the list.
  secondaryLocationBox->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
    OnSecondaryKillFocus();
    event.Skip();
  });

  // F1 opens the documentation page; Shift+F1 goes on to the toolkit.
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
    // Any other key goes on through Skip, which Escape needs in order to reach the escape-id
    // handling.
    if (event.GetKeyCode() == WXK_F1 && !event.ShiftDown()) {
      OnHelp();
      return;
    }
    event.Skip();
  });

  // The toolkit gives no access to the window's system menu: the about entry is on the
  // dialog's context menu (right click, the menu key or Shift+F10).
  Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent&) { OnContextMenu(); });
  // Only the about entry's id reaches OnSysCommand; the popup built in OnContextMenu sends this
  // event.
  Bind(wxEVT_MENU, [this](wxCommandEvent& event) { OnSysCommand(event.GetId()); },
       ui::IDM_ABOUTBOX);

  // The toolkit sends the init event when the dialog is shown modally, so the controls reflect the
  // settings as they are at that moment rather than at construction.
  Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent&) { OnInitDialog(); });
}

// If the about text cannot be loaded, it returns false before filling any control, and
// aboutMenuText stays empty, which suppresses the context menu.
bool CTrevalinDlg::OnInitDialog() {
  std::wstring aboutText;
  if (!core::LoadText(core::kAboutMenuEntry, aboutText)) return false;
  aboutMenuText = aboutText;
  SetIcons(ui::TrevalinIcons());

  // ChangeValue sets the text without sending a text-changed event.
  sourceFolderBox->ChangeValue(settings.sourceFolder);
  outputPackageBox->ChangeValue(settings.outputPath);
  // The box holds the launcher choice too: what it says is what the next build uses.
  wxString parametersText = SetupParametersText(settings.extraSetupOptions);
  // Example: with a native launcher and options giving -x 1, the box shows -launcher native -x 1.
  // CollectSettings resets the launcher and then parses the box, so deleting this text switches
  // back.
  if (settings.launcher == core::LauncherKind::kNative) {
    parametersText = parametersText.empty() ? wxString("-launcher native")
                                            : "-launcher native " + parametersText;
  }
  setupParametersBox->ChangeValue(parametersText);

  // Length limits on what can be typed into the location, user and password boxes.
  primaryLocationBox->SetMaxLength(150);
  primaryUserBox->SetMaxLength(248);
  primaryPasswordBox->SetMaxLength(50);
  secondaryLocationBox->SetMaxLength(150);
  secondaryUserBox->SetMaxLength(248);
  secondaryPasswordBox->SetMaxLength(50);

  // SetValue does not emit click events, so the dependent handlers are called explicitly below.
  qmxCheck->SetValue(settings.managed);
  firewallCheck->SetValue(settings.includeFirewall);
  patchCheck->SetValue(settings.includePatch);
  managementUrlBox->ChangeValue(settings.managementServerUrl);
  netxCheck->SetValue(settings.includeNetx);
  exploitPreventionCheck->SetValue(settings.includeExploitPrevention);
  // Order matters here: OnExploitPreventionClicked may check the qmx box and disable it, and it
  // has to run after qmxCheck has been set from the settings.
  OnPatchClicked();
  OnExploitPreventionClicked();

  // Radio buttons of one group are exclusive: checking one clears the others.
  (settings.componentsInPackage ? inPackageRadio : downloadRadio)->SetValue(true);
  useSecondaryCheck->SetValue(settings.useSecondaryLocation);
  // Runs after the radio buttons and the secondary check box are set, because all three enable
  // rules read them.
  UpdateControlStates();

  primaryUserBox->ChangeValue(settings.primaryUser);
  primaryPasswordBox->ChangeValue(settings.primaryPassword);
  primaryLocationBox->ChangeValue(settings.primaryLocation);

  // Exactly one installation type: Non-interactive when the command line asked for it,
  // Silent otherwise.
  if (settings.nonInteractive && !settings.silent) {
    nonInteractiveRadio->SetValue(true);
  } else {
    settings.silent = true;
    settings.nonInteractive = false;
    silentRadio->SetValue(true);
  }

  // Neither bitness set falls through to 64-bit only.
  if (settings.include32Bit && settings.include64Bit) {
    archBothRadio->SetValue(true);
  } else if (settings.include32Bit) {
    arch32Radio->SetValue(true);
  } else {
    arch64Radio->SetValue(true);
  }
  return true;
}

// Recomputes three areas from the current checks. The primary area is disabled only when qmx is
// checked and components are in the package, and the secondary area additionally needs the
// secondary check. Architecture needs components in the package plus patch or netx; for example
// qmx + in-package + patch disables both update areas and enables architecture.
void CTrevalinDlg::UpdateControlStates() {
  const bool primaryArea = !(qmxCheck->GetValue() && inPackageRadio->GetValue());
  for (int id : {ui::IDC_PRIMARY_LOCATION, ui::IDC_PRIMARY_LABEL, ui::IDC_BROWSE_PRIMARY,
                 ui::IDC_PRIMARY_USER, ui::IDC_PRIMARY_USER_LABEL, ui::IDC_PRIMARY_PASSWORD,
                 ui::IDC_PRIMARY_PASSWORD_LABEL, ui::IDC_USE_SECONDARY}) {
    FindWindow(id)->Enable(primaryArea);
  }
  const bool secondaryArea = primaryArea && useSecondaryCheck->GetValue();
  for (int id : {ui::IDC_SECONDARY_USER, ui::IDC_SECONDARY_PASSWORD, ui::IDC_SECONDARY_LOCATION,
                 ui::IDC_SECONDARY_LABEL, ui::IDC_SECONDARY_USER_LABEL,
                 ui::IDC_SECONDARY_PASSWORD_LABEL, ui::IDC_BROWSE_SECONDARY}) {
    FindWindow(id)->Enable(secondaryArea);
  }
  const bool architecture =
      inPackageRadio->GetValue() && (patchCheck->GetValue() || netxCheck->GetValue());
  for (int id : {ui::IDC_OS_TYPE_LABEL, ui::IDC_ARCH_BOTH, ui::IDC_ARCH_32, ui::IDC_ARCH_64}) {
    FindWindow(id)->Enable(architecture);
  }
}

// The management URL fields follow the patch check. UpdateControlStates is needed as well because
// patch is part of the architecture rule.
void CTrevalinDlg::OnPatchClicked() {
  const bool patch = patchCheck->GetValue();
  managementUrlLabel->Enable(patch);
  managementUrlBox->Enable(patch);
  UpdateControlStates();
}

// Checking it forces qmx on and refreshes the areas, since qmx affects them. Unchecking it only
// re-enables the qmx box and leaves its check as it is.
void CTrevalinDlg::OnExploitPreventionClicked() {
  const bool exploitPrevention = exploitPreventionCheck->GetValue();
  if (exploitPrevention) {
    qmxCheck->SetValue(true);
    UpdateControlStates();
  }
  // Exploit prevention needs the management system: QMX stays chosen while it is.
  qmxCheck->Enable(!exploitPrevention);
}

// Returns false after showing the error when the setup-parameters box cannot be parsed. In that
// case the settings have already been partly overwritten from the controls.
bool CTrevalinDlg::CollectSettings() {
  settings.sourceFolder = sourceFolderBox->GetValue().ToStdWstring();
  settings.outputPath = outputPackageBox->GetValue().ToStdWstring();
  settings.managed = qmxCheck->GetValue();
  settings.includeFirewall = firewallCheck->GetValue();
  settings.includePatch = patchCheck->GetValue();
  settings.includeNetx = netxCheck->GetValue();
  settings.includeExploitPrevention = exploitPreventionCheck->GetValue();
  settings.componentsInPackage = inPackageRadio->GetValue();
  // Read whether or not the radio buttons are enabled: a choice made earlier still counts.
  if (archBothRadio->GetValue()) {
    settings.include32Bit = true;
    settings.include64Bit = true;
  } else {
    settings.include32Bit = arch32Radio->GetValue();
    settings.include64Bit = arch64Radio->GetValue();
  }
  settings.managementServerUrl = managementUrlBox->GetValue().ToStdWstring();
  settings.primaryLocation = primaryLocationBox->GetValue().ToStdWstring();
  settings.primaryUser = primaryUserBox->GetValue().ToStdWstring();
  settings.primaryPassword = primaryPasswordBox->GetValue().ToStdWstring();
  settings.nonInteractive = nonInteractiveRadio->GetValue();
  settings.silent = silentRadio->GetValue();

  // The box's options override the controls above; the secondary location comes after.
  settings.ClearSetupOptions();
  // The launcher and the setup options are reset so that only what the box says now counts, which
  // pairs with the -launcher text that OnInitDialog writes.
  settings.launcher = core::LauncherKind::kVbscript;
  const wxString parameters = setupParametersBox->GetValue();
  if (!parameters.empty()) {
    try {
      // The box text is converted to the ANSI form and parsed like a command line straight into
      // settings, where it can overwrite any field set above.
      cli::ProcessArguments(platform::AnsiFromWide(parameters.ToStdWstring()), settings, log);
    } catch (const std::exception& error) {
      // An option the box cannot carry (an -opwd value that is no obfuscated password): the
      // user learns why, nothing is built, and the entries stay for correction.
      ShowError(ErrorText(error));
      return false;
    }
  }

  // These are read after the parse so that the box cannot override the secondary location fields.
  settings.useSecondaryLocation = useSecondaryCheck->GetValue();
  settings.secondaryLocation = secondaryLocationBox->GetValue().ToStdWstring();
  settings.secondaryUser = secondaryUserBox->GetValue().ToStdWstring();
  settings.secondaryPassword = secondaryPasswordBox->GetValue().ToStdWstring();
  return true;
}

// The message starts with a heading, and because every later check is gated on ok, it holds at
// most the first complaint found. If the heading itself cannot be loaded, it returns false without
// showing anything.
bool CTrevalinDlg::ValidateSettings() {
  std::wstring heading;
  if (!core::LoadText(core::kErrorHeading, heading)) return false;

  std::wstring message = heading + L"\r\n\r\n";
  bool ok = true;
  // Appends the formatted complaint for id, with value as its insert, and marks the settings
  // invalid.
  auto report = [&](int id, const std::wstring& value = std::wstring()) {
    std::wstring pattern;
    core::LoadText(id, pattern);
    message += core::FormatText(pattern, {value}) + L"\r\n";
    ok = false;
  };

  if (settings.sourceFolder.empty()) {
    report(core::kSourceFolderBlank);
  } else if (!core::CheckSourceFolder(settings.sourceFolder, log)) {
    report(core::kSourceFolderInvalid, settings.sourceFolder);
  }

  if (ok) {
    settings.outputIsFolder = false;
    // An existing folder means the package is written into it, and CheckOutputPath is told so.
    settings.outputIsFolder = core::IsExistingFolder(settings.outputPath);
    if (settings.outputPath.empty()) {
      report(core::kOutputPathBlank);
    } else if (!core::CheckOutputPath(settings.outputPath, settings.outputIsFolder, log,
                                      settings.sourceFolder)) {
      report(core::kOutputPathInvalid, settings.outputPath);
    }
  }

  // skipChecks, which the box's options can set, bypasses every check below; the source and output
  // checks still run.
  if (!settings.skipChecks) {
    if (ok && patchCheck->GetValue()) {
      if (settings.managementServerUrl.empty()) {
        report(core::kManagementUrlBlank);
      } else if (!core::CheckManagementServerUrl(settings.managementServerUrl, log)) {
        report(core::kManagementUrlInvalid, settings.managementServerUrl);
      }
    }
    // IsThisEnabled reads the box's own enabled state, which UpdateControlStates sets, so a
    // disabled primary area is not required.
    if (ok && primaryLocationBox->IsThisEnabled()) {
      if (settings.primaryLocation.empty()) {
        report(core::kPrimaryLocationBlank);
      } else if (!core::CheckUpdateLocation(settings.primaryLocation, log)) {
        report(core::kPrimaryLocationInvalid, settings.primaryLocation);
      }
    }
    // Both user names are checked even when no secondary location is used.
    for (const auto& [what, name] : {std::make_pair(L"primary user name", &settings.primaryUser),
                                     std::make_pair(L"secondary user name", &settings.secondaryUser)}) {
      if (ok && !core::CheckUserName(what, *name, log)) {
        message += core::UserNameComplaint(what) + L"\r\n";
        ok = false;
      }
    }
    if (ok && settings.useSecondaryLocation && secondaryLocationBox->IsThisEnabled()) {
      if (settings.secondaryLocation.empty()) {
        report(core::kSecondaryLocationBlank);
      } else if (settings.secondaryLocation == L"VARNEX") {
        if (settings.secondaryUser.empty() || settings.secondaryPassword.empty()) {
          report(core::kCredentialsBlank);
        }
      } else if (!core::CheckUpdateLocation(settings.secondaryLocation, log)) {
        report(core::kSecondaryLocationInvalid, settings.secondaryLocation);
      }
    }
  }

  if (!ok) ShowError(message);
  return ok;
}

void CTrevalinDlg::OnBuildPackage() {
  // The busy cursor lasts until this handler returns, so it covers the whole build in RunBuild as
  // well.
  wxBusyCursor wait;
  try {
    // The short circuit means validation runs only when collecting succeeded.
    if (!CollectSettings() || !ValidateSettings()) return;
  } catch (const std::exception& error) {
    // A path the checks cannot read, such as a file named as the source folder: the user is
    // told why and the entries stay.
    ShowError(ErrorText(error));
    return;
  }
  RunBuild();
}

// Runs the build synchronously on this thread. The progress window's PumpMessages keeps both
// windows drawn, and the outcome is reported through services.
void CTrevalinDlg::RunBuild() {
  auto progress = std::make_unique<CProgressDlg>(this);
  bool succeeded = false;
  {
    // The builder holds a pointer to the progress window. The inner block destroys the builder and
    // the guard before progress.reset deletes the window.
    pipeline::PackageBuilder builder(settings, progress.get());
    progress->Create();
    // Shown on top: without a parent no window manager keeps it above the main dialog.
    progress->Show();
    progress->Raise();
    // Disabled so that no control can start another build while the run pumps events.
    Enable(false);
    BuildWindowsGuard restore(*this, *progress);
    try {
      builder.Run();
      succeeded = builder.Succeeded();
    } catch (const std::exception& error) {
      // A distribution folder that cannot be listed: the run failed, the dialog stays.
      log << "Packaging run stopped:" << std::string(error.what()) << "\n";
      // The failure text replaces whatever status the run showed last, and succeeded stays false.
      progress->SetStatusText(LoadString(core::kStatusFailed).ToStdWstring());
    }
    // The final status text stays visible for about two seconds.
    for (int i = 0; i < 20; ++i) {
      wxMilliSleep(100);
      progress->PumpMessages();
    }
    progress->Hide();

    const wxString caption = LoadString(core::kCaption);
    if (succeeded) {
      services.showMessage(this, LoadString(core::kBuildComplete), caption, wxICON_INFORMATION);
    } else {
      // The failure message names the log file for details.
      services.showMessage(this, Formatted(core::kBuildFailed, log.GetLogFilePath()), caption,
                           wxICON_ERROR);
    }
  }
  progress.reset();
  // Re-enabled again after the progress window is deleted, and raised so the main dialog returns
  // to the front.
  Enable(true);
  Raise();
}

// Returns empty when the title is missing or when the chooser comes back empty, and callers treat
// that as nothing chosen.
wxString CTrevalinDlg::BrowseForFolder(int titleId) {
  const wxString title = LoadString(titleId);
  if (title.empty()) return wxString();
  return services.chooseFolder(this, title);
}

void CTrevalinDlg::OnBrowseSource() {
  const wxString folder = BrowseForFolder(core::kSourceBrowserTitle);
  if (!folder.empty()) sourceFolderBox->ChangeValue(folder);
}

void CTrevalinDlg::OnBrowsePrimary() {
  const wxString folder = BrowseForFolder(core::kPrimaryBrowserTitle);
  if (!folder.empty()) primaryLocationBox->ChangeValue(folder);
}

void CTrevalinDlg::OnBrowseSecondary() {
  const wxString folder = BrowseForFolder(core::kSecondaryBrowserTitle);
  if (folder.empty()) return;
  secondaryLocationBox->ChangeValue(folder);
  // A folder that is browsed to is also added to, or selected in, the list.
  AddOrSelectSecondary(folder);
}

void CTrevalinDlg::OnBrowseOutput() {
  wxString filter = LoadString(core::kOutputDialogFilter);
  if (filter.empty()) return;
  // The table's filter ends in "||"; the toolkit's form has no closing separators.
  while (filter.EndsWith("|")) filter.RemoveLast();
  const wxString title = LoadString(core::kOutputDialogTitle);
  if (title.empty()) return;
  // The chooser opens on a suggested file name of VarnexEndpoint.exe.
  wxString path = services.chooseSaveFile(this, title, "VarnexEndpoint.exe", filter);
  if (path.empty()) return;
  // The default extension joins a name typed without one.
  wxFileName name(path);
  // Example: a path ending in pkg becomes pkg.exe, while pkg.bin is kept as it is.
  if (!name.HasExt()) {
    name.SetExt("exe");
    path = name.GetFullPath();
  }
  outputPackageBox->ChangeValue(path);
}

// Keeps the list free of duplicates: a known text is selected, and a new one is appended at its
// sorted place.
void CTrevalinDlg::AddOrSelectSecondary(const wxString& text) {
  const int found = secondaryLocationBox->FindString(text);
  if (found == wxNOT_FOUND) {
    secondaryLocationBox->Append(text);
  } else {
    secondaryLocationBox->SetSelection(found);
  }
}

void CTrevalinDlg::OnSecondaryKillFocus() {
  // A selected list entry wins over the typed text, and empty text adds nothing.
  const int selected = secondaryLocationBox->GetSelection();
  const wxString text = selected != wxNOT_FOUND ? secondaryLocationBox->GetString(selected)
                                                : secondaryLocationBox->GetValue();
  if (!text.empty()) AddOrSelectSecondary(text);
}

// The address is handed to the service; whether a browser opens is up to it.
void CTrevalinDlg::OnHelp() { services.openAddress(kDocumentationAddress); }

void CTrevalinDlg::OnSysCommand(int id) {
  // The id is masked before it is compared with IDM_ABOUTBOX, and a match opens a modal about box.
  if ((id & 0xFFF0) == ui::IDM_ABOUTBOX) {
    CAboutDlg about;
    about.ShowModal();
  }
}

// Without the about text loaded by OnInitDialog, no menu appears. PopupMenu returns after the
// choice, and picking the entry sends the menu event bound in BindHandlers.
void CTrevalinDlg::OnContextMenu() {
  if (aboutMenuText.empty()) return;
  wxMenu menu;
  menu.Append(ui::IDM_ABOUTBOX, aboutMenuText);
  PopupMenu(&menu);
}

// Every error goes through services.showMessage, with the table caption and the error icon.
void CTrevalinDlg::ShowError(const wxString& text) {
  services.showMessage(this, text, LoadString(core::kCaption), wxICON_ERROR);
}
