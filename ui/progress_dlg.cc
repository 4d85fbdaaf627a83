/*
 * Implements the progress window that a packaging run reports to through core::IProgress. Create
 * builds a parentless caption-only dialog with a status label and a 0–100 gauge laid out from
 * dialog-unit rectangles. SetStatusText and SetProgress update those two controls. PumpMessages
 * lets the toolkit dispatch pending events while the run holds the user-interface thread. Escape,
 * the cancel command and a vetoable close are all absorbed, so the window stays until its owner
 * hides or deletes it.
 */
#include "ui/progress_dlg.h"

#include <algorithm>

#include <wx/app.h>
#include <wx/gauge.h>
#include <wx/stattext.h>

#include "ui/dialog_template.h"
#include "ui/resource_ids.h"
#include "ui/trevalin_icon.h"

namespace {

// Template size in dialog units; SetTemplateFrame turns it into a client size in pixels for the
// dialog's font.
constexpr int kTemplateWidth = 234;
constexpr int kTemplateHeight = 72;
constexpr ui::DialogRect kStatusTextRect{5, 11, 222, 20};
constexpr ui::DialogRect kProgressBarRect{6, 46, 221, 14};

}  // namespace

CProgressDlg::CProgressDlg(wxWindow* parent) : parentWindow(parent) {}

CProgressDlg::~CProgressDlg() = default;

bool CProgressDlg::Create() {
  // A caption without system menu or close box.
  if (!wxDialog::Create(nullptr, ui::IDD_PROGRESS, "Status", wxDefaultPosition, wxDefaultSize,
                        wxCAPTION)) {
    return false;
  }
  SetIcons(ui::TrevalinIcons());
  ui::SetTemplateFrame(*this, kTemplateWidth, kTemplateHeight);
  statusText = new wxStaticText(this, ui::IDC_STATUS_TEXT, "Static",
                                ui::TemplatePosition(*this, kStatusTextRect),
                                ui::TemplateSize(*this, kStatusTextRect),
                                wxALIGN_LEFT | wxST_NO_AUTORESIZE);
  progressBar = new wxGauge(this, ui::IDC_PROGRESS_BAR, 100,
                            ui::TemplatePosition(*this, kProgressBarRect),
                            ui::TemplateSize(*this, kProgressBarRect),
                            wxGA_HORIZONTAL | wxBORDER_SIMPLE);
  // With wxID_NONE as the escape id, Escape produces no cancel or close at all.
  SetEscapeId(wxID_NONE);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); }, wxID_CANCEL);
  // A vetoable close is refused and routed to OnCancel; a forced close cannot be vetoed, so Skip
  // lets the default handling destroy the window.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
    if (event.CanVeto()) {
      event.Veto();
      OnCancel();
    } else {
      event.Skip();
    }
  });
  Centre(wxBOTH);
  return OnInitDialog();
}

bool CProgressDlg::OnInitDialog() {
  // A range of 100 matches the 0–100 clamp in SetProgress, so a percentage maps directly to the
  // gauge position.
  progressBar->SetRange(100);
  progressBar->SetValue(0);
  return true;
}

void CProgressDlg::OnCancel() {}

void CProgressDlg::SetStatusText(const std::wstring& text) {
  // Calls made before Create, while the pointers are still null, are ignored.
  if (statusText) statusText->SetLabelText(wxString(text));
}

void CProgressDlg::SetProgress(const int& percent) {
  // Out-of-range input is clamped, so 140 shows as 100 and -5 as 0.
  if (progressBar) progressBar->SetValue(std::clamp(percent, 0, 100));
}

void CProgressDlg::PumpMessages() {
  // Everything pending for every window of the thread: repaints of this window and of the
  // disabled main dialog, and queued events. Never waits for new ones.
  if (wxTheApp) wxTheApp->Yield(true);
}
