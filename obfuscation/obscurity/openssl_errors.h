// Drains OpenSSL's error queue into one text for exception messages.
#pragma once

#include <string>

namespace Obscurity {

// Each entry as "[text:at=file:line:data=data:flags=flags]"; empty when the queue is empty.
// The queue is empty afterwards.
std::string FormatOpenSslErrors();

}  // namespace Obscurity
