// Retarget: writes one update location (path and port, or the maker's default servers, plus user
// name and password) into the installed updater through its configuration component.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/com.h"

namespace retarget {

// How the configuration component is created: CoCreateInstance, or a stand-in in tests.
using ComponentFactory =
    std::function<platform::HRESULT(platform::REFCLSID clsid, platform::IUnknown* outer,
                                    platform::DWORD classContext, platform::REFIID iid,
                                    void** object)>;

// The whole run for the arguments behind the program name: enters a single-threaded apartment,
// runs the update, prints its one line on out and leaves the apartment. Answers the exit code: 0
// when the location was written, 1 on any failure (no line when COM cannot be initialised).
int Run(const std::vector<std::string>& arguments, std::ostream& out,
        const ComponentFactory& create = platform::CoCreateInstance);

// Writes the location the arguments (path [user] [password] [location]) describe. Every failure
// is a std::runtime_error whose message is the line to print.
void Update(const std::vector<std::string>& arguments, const ComponentFactory& create);

// Reads a decimal integer as the C runtime's atoi does: leading white space and one sign are
// accepted, reading stops at the first other character, 0 when no digit comes. Values beyond
// the int range are clamped.
int AtoiLikeCrt(const std::string& text);

struct UpdateTarget {
  bool useDefaultSource = false;
  std::string path;
  int port = 0;
};

// The path mode for a path argument and location index: default servers for "VARNEX" at the
// secondary location; an "http://" path (scheme in any letter case) loses the port of its
// authority, which becomes the port (80 when none; an IPv6 literal keeps its brackets, a colon in
// the path stays); any other path is kept with port 0.
UpdateTarget DecideTarget(const std::string& path, platform::LONG locationIndex);

// The message of a failed component call: the step, ". The result was 0x", the result as eight
// lower-case hexadecimal digits, and ".".
std::string ResultMessage(const std::string& step, platform::HRESULT result);

}  // namespace retarget
