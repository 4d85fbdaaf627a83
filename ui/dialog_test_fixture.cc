/*
 * Supports the dialog tests. It starts one toolkit session for the whole test binary on first need
 * and drives check boxes, radio buttons and buttons by sending the events a click would. It saves
 * window screenshots when a folder is set, and FakeServices records what a dialog asks of its
 * services instead of showing real dialogs. The session lives in a function-local pointer that a
 * global test environment resets after the last test.
 */
#include "ui/dialog_test_fixture.h"

#include <cstdlib>
#include <memory>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/dcmemory.h>
#include <wx/dcclient.h>
#include <wx/image.h>
#include <wx/radiobut.h>
#include <wx/utils.h>

#include "ui/toolkit_session.h"

namespace ui {
namespace {

// Function-local, so the pointer exists at first use whatever order static objects start in.
std::unique_ptr<ui::ToolkitSession>& Session() {
  static std::unique_ptr<ui::ToolkitSession> session;
  return session;
}

// Ends the toolkit after the last test, while the test binary is still whole.
class ToolkitEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { Session().reset(); }
};

// Registered during static start-up, so gtest runs TearDown after all tests; gtest takes ownership
// of the environment object.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ToolkitEnvironment);

}  // namespace

bool ToolkitAvailable() {
  // Tried once per process: a failed start is not retried, so every later call returns false.
  static const bool started = [] {
    std::string reason;
    Session() = ui::ToolkitSession::Start("ui_tests", reason);
    // The image handlers are needed to save PNG screenshots.
    if (Session()) wxInitAllImageHandlers();
    return Session() != nullptr;
  }();
  return started;
}

// Lets pending events and drawing run in ten rounds of yielding with 10 ms pauses, about 100 ms in
// all.
void Settle() {
  for (int i = 0; i < 10; ++i) {
    wxTheApp->Yield(true);
    wxMilliSleep(10);
  }
}

void SetChecked(wxWindow& control, bool checked) {
  if (auto* check = dynamic_cast<wxCheckBox*>(&control)) {
    check->SetValue(checked);
    // SetValue sends no event, so the event a user click would send is built and processed here.
    wxCommandEvent event(wxEVT_CHECKBOX, control.GetId());
    event.SetEventObject(&control);
    event.SetInt(checked ? 1 : 0);
    control.ProcessWindowEvent(event);
  } else if (auto* radio = dynamic_cast<wxRadioButton*>(&control)) {
    // Clearing a radio button fails the test, because a click cannot do that.
    ASSERT_TRUE(checked) << "a radio button is cleared by choosing another";
    radio->SetValue(true);
    wxCommandEvent event(wxEVT_RADIOBUTTON, control.GetId());
    event.SetEventObject(&control);
    event.SetInt(1);
    control.ProcessWindowEvent(event);
  } else {
    ADD_FAILURE() << "not a check box or radio button";
  }
}

void Click(wxWindow& control) {
  if (auto* check = dynamic_cast<wxCheckBox*>(&control)) {
    // A check box toggles and a radio button is only set; any other control gets a button event
    // with its own id.
    SetChecked(control, !check->GetValue());
  } else if (dynamic_cast<wxRadioButton*>(&control)) {
    SetChecked(control, true);
  } else {
    wxCommandEvent event(wxEVT_BUTTON, control.GetId());
    event.SetEventObject(&control);
    control.ProcessWindowEvent(event);
  }
}

std::string SaveScreenshot(wxWindow& window, const std::string& name, bool settleFirst) {
  // The environment variable wins over the build-time folder; with neither, nothing is saved and
  // the path is empty.
  const char* folder = std::getenv("TREVALIN_SCREENSHOT_DIR");
#ifdef TREVALIN_SCREENSHOT_DIR
  if (!folder || !*folder) folder = TREVALIN_SCREENSHOT_DIR;
#endif
  if (!folder || !*folder) return std::string();
  boost::filesystem::create_directories(folder);
  if (settleFirst) Settle();
  // What the window itself holds, its controls included; the screen's root window would not
  // show them.
  const wxSize size = window.GetClientSize();
  wxBitmap picture(size.GetWidth(), size.GetHeight());
  {
    wxMemoryDC memory(picture);
    wxClientDC shown(&window);
    // Copies the client area as drawn on screen; a failed copy returns an empty path.
    if (!memory.Blit(0, 0, size.GetWidth(), size.GetHeight(), &shown, 0, 0)) {
      return std::string();
    }
  }
  const std::string path = (boost::filesystem::path(folder) / (name + ".png")).string();
  return picture.SaveFile(path, wxBITMAP_TYPE_PNG) ? path : std::string();
}

ui::DialogServices FakeServices::Services() {
  ui::DialogServices services;
  services.showMessage = [this](wxWindow* owner, const wxString& text, const wxString& caption,
                                long style) {
    // onMessage runs before the message is recorded, so a test can act at the moment a real box
    // would be open.
    if (onMessage) onMessage(owner);
    messages.push_back({text, caption, style});
  };
  services.chooseFolder = [this](wxWindow*, const wxString& title) {
    chooserTitles.push_back(title);
    // Returns the prepared folder, so an empty value acts as a cancel.
    return folderToChoose;
  };
  services.chooseSaveFile = [this](wxWindow*, const wxString& title, const wxString&,
                                   const wxString&) {
    chooserTitles.push_back(title);
    return fileToChoose;
  };
  services.openAddress = [this](const wxString& address) {
    openedAddresses.push_back(address);
  };
  return services;
}

}  // namespace ui

// The toolkit and the libraries under it keep caches until the process ends; the leak checker of
// the sanitizer build must not count them as the program's leaks.
extern "C" const char* __lsan_default_suppressions() {
  // Each line keeps the leak sanitizer from reporting leaks whose stacks pass through a library
  // matching the name.
  return "leak:libgtk-3\n"
         "leak:libgdk-3\n"
         "leak:libglib-2\n"
         "leak:libgobject-2\n"
         "leak:libgio-2\n"
         "leak:libfontconfig\n"
         "leak:libpango\n"
         "leak:libcairo\n"
         "leak:libharfbuzz\n"
         "leak:libatk\n"
         "leak:libdbus\n"
         "leak:libwx_\n";
}
