#include "ui/toolkit_session.h"

#include <cstdlib>
#include <vector>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

namespace ui {
namespace {

bool HasDisplay() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

}  // namespace

std::unique_ptr<ToolkitSession> ToolkitSession::Start(const std::string& programName,
                                                      std::string& reason) {
  if (!HasDisplay()) {
    reason = "no display is available (DISPLAY is not set)";
    return nullptr;
  }
  // The toolkit keeps pointers into its arguments for the life of the process.
  static std::vector<char> name;
  static char* arguments[2];
  static int count;
  name.assign(programName.begin(), programName.end());
  name.push_back('\0');
  arguments[0] = name.data();
  arguments[1] = nullptr;
  count = 1;

  wxApp::SetInstance(new wxApp);
  if (!wxEntryStart(count, arguments)) {
    reason = "the display cannot be opened";
    return nullptr;
  }
  // Toolkit diagnostics go to standard error instead of windows that would wait for a click.
  delete wxLog::SetActiveTarget(new wxLogStderr);
  if (!wxTheApp->CallOnInit()) {
    wxEntryCleanup();
    reason = "the toolkit could not be initialised";
    return nullptr;
  }
  return std::unique_ptr<ToolkitSession>(new ToolkitSession);
}

ToolkitSession::~ToolkitSession() {
  wxTheApp->OnExit();
  delete wxLog::SetActiveTarget(nullptr);
  wxEntryCleanup();
}

}  // namespace ui
