#pragma once
// A package that fails the same way run after run is told to the chat once: again only when its
// failure changes (another version, another error) or after it was stored. The log still has
// every attempt.
#include <string>

#include "store/client_app_version.h"

namespace orvik {

// Sends `text` to NoticeChatID unless it is what was last sent for the entry's kind and version.
void SendPackageFailureNotice(const ClientAppVersion& entry, std::string text);

// The entry's package is stored: its next failure is news again.
void ForgetPackageFailure(const ClientAppVersion& entry);

}  // namespace orvik
