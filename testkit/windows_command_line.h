// How a Windows program sees the command line that a generated VBScript run line hands it: the
// string expression of the line evaluated as the script host does (platform's
// SplitWindowsCommandLine then splits it as the program does).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testkit {

// Evaluates the string expression of a statement "wshShell.run <expression>,, true" (string
// literals with "" for a quote, Chr(n), variables, joined by +). Variables not in `variables`
// make it fail. Nothing when the line is not such a statement or a literal is not closed.
std::optional<std::wstring> EvaluateRunLine(const std::wstring& line,
                                            const std::map<std::wstring, std::wstring>& variables);

// The text of a written setup.vbs: UTF-16LE after a byte-order mark, else single bytes.
std::wstring DecodeScript(const std::string& bytes);


}  // namespace testkit
