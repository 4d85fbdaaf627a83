// The standard dialogs and the browser that the main dialog calls on: message boxes, the folder
// browser, the save-file dialog and the documentation page. Each is a replaceable function, so
// that tests can answer them without a window that waits for a click.
#pragma once

#include <functional>

#include <wx/string.h>

class wxWindow;

namespace ui {

struct DialogServices {
  // Shows text under caption with the icon of style (wxICON_ERROR, wxICON_INFORMATION) and an
  // OK button, owned by owner; returns when the user has closed it.
  std::function<void(wxWindow* owner, const wxString& text, const wxString& caption, long style)>
      showMessage;
  // The chosen folder, or an empty text when the user cancelled.
  std::function<wxString(wxWindow* owner, const wxString& title)> chooseFolder;
  // The chosen file to write, or an empty text when the user cancelled. wildcard is in the
  // toolkit's "description|pattern" form.
  std::function<wxString(wxWindow* owner, const wxString& title, const wxString& defaultName,
                         const wxString& wildcard)>
      chooseSaveFile;
  // Opens the address in the user's web browser.
  std::function<void(const wxString& address)> openAddress;

  // The toolkit's own message dialog, folder and file dialogs and browser launch.
  static DialogServices Standard();
};

}  // namespace ui
