// The window of the dialog mode: the administrator chooses the distribution folder, the
// components, how they reach the target, the installation type, extra setup options, the
// output package and the update locations, and builds packages from it as often as wanted.
#pragma once

#include <exception>

#include <wx/dialog.h>

#include "core/logging.h"
#include "core/package_settings.h"
#include "ui/dialog_services.h"

class wxButton;
class wxCheckBox;
class wxComboBox;
class wxRadioButton;
class wxStaticText;
class wxTextCtrl;

class CTrevalinDlg : public wxDialog {
 public:
  // The address that Help and F1 open.
  static const char kDocumentationAddress[];

  // settings: the run's record, shown when the dialog opens and written on every build; it
  // must outlive the dialog. Creates the window from template 102, hidden.
  CTrevalinDlg(core::PackageSettings& settings, wxWindow* parent = nullptr,
               ui::DialogServices services = ui::DialogServices::Standard());
  ~CTrevalinDlg() override;
  CTrevalinDlg(const CTrevalinDlg&) = delete;
  CTrevalinDlg& operator=(const CTrevalinDlg&) = delete;

  // Fills the controls from the record; runs when the window is first shown.
  bool OnInitDialog();
  // Writes the controls into the record, the additional setup parameters last but for the
  // secondary location. False when those parameters cannot be applied; the user has then been
  // told why.
  bool CollectSettings();
  // The dialog's checks; shows the first problem found in an error box and returns false.
  bool ValidateSettings();
  // Enables and disables controls from the current check and radio states.
  void UpdateControlStates();

  // An error that no handler of the dialog could deal with. The dialog ends when one occurs;
  // its owner reports it as the program's failure.
  std::exception_ptr EscapedError() const { return escapedError; }

 private:
  void CreateTemplateItems();
  void BindHandlers();

  void OnBuildPackage();
  void OnPatchClicked();
  void OnExploitPreventionClicked();
  void OnBrowseSource();
  void OnBrowseOutput();
  void OnBrowsePrimary();
  void OnBrowseSecondary();
  void OnSecondaryKillFocus();
  void OnHelp();
  void OnSysCommand(int id);
  void OnContextMenu();

  wxString BrowseForFolder(int titleId);
  // Adds text to the combo box's list unless it is there already, in which case it is selected.
  void AddOrSelectSecondary(const wxString& text);
  void ShowError(const wxString& text);
  // Runs one packaging run with a progress window and reports its outcome.
  void RunBuild();

  core::PackageSettings& settings;
  ui::DialogServices services;
  core::CLogging& log;
  wxString aboutMenuText;
  std::exception_ptr escapedError;

  wxTextCtrl* sourceFolderBox = nullptr;
  wxTextCtrl* outputPackageBox = nullptr;
  wxCheckBox* qmxCheck = nullptr;
  wxCheckBox* firewallCheck = nullptr;
  wxCheckBox* patchCheck = nullptr;
  wxTextCtrl* managementUrlBox = nullptr;
  wxCheckBox* netxCheck = nullptr;
  wxCheckBox* exploitPreventionCheck = nullptr;
  wxRadioButton* inPackageRadio = nullptr;
  wxRadioButton* downloadRadio = nullptr;
  wxStaticText* osTypeLabel = nullptr;
  wxStaticText* includeLabel = nullptr;
  wxStaticText* managementUrlLabel = nullptr;
  wxRadioButton* arch32Radio = nullptr;
  wxRadioButton* arch64Radio = nullptr;
  wxRadioButton* archBothRadio = nullptr;
  wxTextCtrl* primaryLocationBox = nullptr;
  wxTextCtrl* primaryUserBox = nullptr;
  wxTextCtrl* primaryPasswordBox = nullptr;
  wxCheckBox* useSecondaryCheck = nullptr;
  wxComboBox* secondaryLocationBox = nullptr;
  wxTextCtrl* secondaryUserBox = nullptr;
  wxTextCtrl* secondaryPasswordBox = nullptr;
  wxRadioButton* interactiveRadio = nullptr;
  wxRadioButton* nonInteractiveRadio = nullptr;
  wxRadioButton* silentRadio = nullptr;
  wxTextCtrl* setupParametersBox = nullptr;
  wxButton* buildButton = nullptr;
};
