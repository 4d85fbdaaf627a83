// The about box, reached from the main dialog's system menu: icon, name, version and the
// maker's two legal notices.
#pragma once

#include <wx/dialog.h>

class CAboutDlg : public wxDialog {
 public:
  // Template 100, no parent window.
  CAboutDlg();
  ~CAboutDlg() override;
  CAboutDlg(const CAboutDlg&) = delete;
  CAboutDlg& operator=(const CAboutDlg&) = delete;
};
