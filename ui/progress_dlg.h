// The progress window of the dialog mode: shows the packaging run's status text and position,
// and keeps the program's windows responsive by dispatching pending events whenever the run,
// which works on the user-interface thread, asks it to.
#pragma once

#include <string>

#include <wx/dialog.h>

#include "core/progress.h"

class wxGauge;
class wxStaticText;

class CProgressDlg : public wxDialog, public core::IProgress {
 public:
  // Records the parent (the main dialog); the window itself comes with Create.
  explicit CProgressDlg(wxWindow* parent);
  ~CProgressDlg() override;
  CProgressDlg(const CProgressDlg&) = delete;
  CProgressDlg& operator=(const CProgressDlg&) = delete;

  // Creates the window from template 129, hidden and centred on the screen, with no parent
  // window, so that it stays usable while the main dialog is disabled.
  bool Create();

  void SetStatusText(const std::wstring& text) override;
  void SetProgress(const int& percent) override;
  // Dispatches what is pending for the program's windows and returns without waiting.
  void PumpMessages() override;

 private:
  bool OnInitDialog();
  // Escape and the cancel command leave the window open: only the main dialog ends it.
  void OnCancel();

  wxWindow* parentWindow;
  wxGauge* progressBar = nullptr;
  wxStaticText* statusText = nullptr;
};
