// The sink through which a packaging run reports its status texts and progress positions,
// and lets a window stay responsive while the run works on the same thread.
#pragma once

#include <string>

namespace core {

class IProgress {
 public:
  virtual ~IProgress() = default;

  // The latest status text; valid only during the call.
  virtual void SetStatusText(const std::wstring& text) = 0;
  // A position on a scale from 0 to 100, reported after a step has succeeded.
  virtual void SetProgress(const int& percent) = 0;
  // Processes what is pending for the sink without waiting; must be cheap.
  virtual void PumpMessages() = 0;
};

}  // namespace core
