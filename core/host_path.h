// Wide path texts as the host's file-system paths and back. Both directions use the locale's
// charset, the stand-in for the thread's ANSI code page, so a path survives the round trip.
#pragma once

#include <string>

#include <boost/filesystem/path.hpp>

namespace core {

boost::filesystem::path HostPath(const std::wstring& path);
std::wstring WidePath(const boost::filesystem::path& path);

// An environment variable as wide text; empty when it is not set.
std::wstring EnvironmentText(const char* name);

}  // namespace core
