// The GUI toolkit's start and end around the windows of the dialog mode and of the dialog tests.
#pragma once

#include <memory>
#include <string>

namespace ui {

// The GUI toolkit, started for the life of the object.
class ToolkitSession {
 public:
  // Null, and the reason in reason, when the toolkit cannot start, for instance because there
  // is no display to show windows on.
  static std::unique_ptr<ToolkitSession> Start(const std::string& programName,
                                               std::string& reason);
  ~ToolkitSession();
  ToolkitSession(const ToolkitSession&) = delete;
  ToolkitSession& operator=(const ToolkitSession&) = delete;

 private:
  ToolkitSession() = default;
};

}  // namespace ui
