// Helpers shared by the dialog tests: the toolkit started once per test binary (the tests skip
// when there is no display), event dispatch, simulated clicks and screenshots.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <wx/string.h>

#include "ui/dialog_services.h"

class wxWindow;

namespace ui {

// True when the toolkit runs; tests skip otherwise.
bool ToolkitAvailable();

// Dispatches everything pending, a few times over, so that windows are mapped and drawn.
void Settle();

// What a click on a check box or radio button does: the new state, then the click event.
void Click(wxWindow& control);
void SetChecked(wxWindow& control, bool checked);

// Saves what window shows as <folder>/<name>.png, the folder being $TREVALIN_SCREENSHOT_DIR or
// else the build's screenshot folder; returns the file's path, or an empty text when the picture
// could not be taken. settleFirst lets pending drawing finish first.
std::string SaveScreenshot(wxWindow& window, const std::string& name, bool settleFirst = true);

struct ShownMessage {
  wxString text;
  wxString caption;
  long style;
};

// Dialog services that answer without windows: messages are recorded, the folder and file
// choosers return what the test put in, the browser is not started.
struct FakeServices {
  std::vector<ShownMessage> messages;
  std::vector<wxString> openedAddresses;
  wxString folderToChoose;
  wxString fileToChoose;
  std::vector<wxString> chooserTitles;
  // Called while a message is shown, with the owner, before it is recorded.
  std::function<void(wxWindow*)> onMessage;

  ui::DialogServices Services();
};

}  // namespace ui
