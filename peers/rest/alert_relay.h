#pragma once
// The alert relay: POST {"chatID":..,"content":..} to the relay path; every alert is kept.
#include "rest/alert_inbox.h"
#include "rest/rest_peer.h"

namespace orvik::rest {

inline constexpr const char* kAlertRelayPath = "/workwx-rest/api/send-msg-to-chat";

void AddAlertRelay(RestPeer& peer, AlertInbox& inbox);

}  // namespace orvik::rest
