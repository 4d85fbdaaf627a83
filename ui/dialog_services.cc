/*
 * Fills DialogServices with the toolkit's real dialogs. Each chooser runs a modal dialog and
 * returns the chosen path, or an empty text when cancelled. openAddress hands the address to the
 * default browser.
 */
#include "ui/dialog_services.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

namespace ui {

DialogServices DialogServices::Standard() {
  DialogServices services;
  services.showMessage = [](wxWindow* owner, const wxString& text, const wxString& caption,
                            long style) {
    // OK is always added to the caller's style, so callers pass only an icon style.
    wxMessageDialog box(owner, text, caption, wxOK | style);
    box.ShowModal();
  };
  services.chooseFolder = [](wxWindow* owner, const wxString& title) {
    wxDirDialog chooser(owner, title, wxEmptyString, wxDD_DEFAULT_STYLE);
    return chooser.ShowModal() == wxID_OK ? chooser.GetPath() : wxString();
  };
  services.chooseSaveFile = [](wxWindow* owner, const wxString& title,
                               const wxString& defaultName, const wxString& wildcard) {
    // No overwrite prompt: the user confirms the name, the build replaces the file.
    wxFileDialog chooser(owner, title, wxEmptyString, defaultName, wildcard, wxFD_SAVE);
    return chooser.ShowModal() == wxID_OK ? chooser.GetPath() : wxString();
  };
  services.openAddress = [](const wxString& address) { wxLaunchDefaultBrowser(address); };
  return services;
}

}  // namespace ui
