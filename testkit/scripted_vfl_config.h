// A scripted stand-in for the updater's configuration component, for tests of its callers: it
// records every call, fails the chosen one with the chosen result and answers Commit as told.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/com.h"

namespace testkit {

struct VflScript {
  // The call that fails: "Create", "GetAddress", "QueryAddress", "PutUseDefaultSource",
  // "PutPath", "PutPort", "PutUser" or "PutPassword"; empty for none.
  std::string failingCall;
  platform::HRESULT failingResult = platform::E_FAIL;
  // A call among "Create", "GetAddress" and "QueryAddress" that reports success but hands out
  // no object.
  std::string emptyCall;
  platform::HRESULT commitResult = platform::S_OK;
  // Commit hands out this text, or no text at all.
  bool commitGivesText = false;
  std::wstring commitText;
};

struct VflCall {
  std::string name;
  std::wstring text;     // the string argument
  long long number = 0;  // the number argument
};

class ScriptedVflConfig {
 public:
  explicit ScriptedVflConfig(VflScript script = VflScript());

  // Creates the component as CoCreateInstance would (same arguments); records "Create" with the
  // class context as its number.
  platform::HRESULT Create(platform::REFCLSID clsid, platform::IUnknown* outer,
                           platform::DWORD classContext, platform::REFIID iid, void** object);

  const std::vector<VflCall>& Calls() const;
  std::vector<std::string> CallNames() const;
  // The objects handed out and not yet released to their end.
  int LiveObjects() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The script the component module reads from its environment: SCRIPTED_VFL_FAIL ("call" or
// "call=result", the result in hexadecimal), SCRIPTED_VFL_COMMIT (Commit's result in
// hexadecimal) and SCRIPTED_VFL_COMMIT_TEXT (UTF-8; when set, Commit hands it out).
VflScript ScriptFromEnvironment();

}  // namespace testkit
