/*
 * Turns each well-formed POST into one inbox entry; the route holds the inbox by reference, so the
 * inbox must outlive the serving.
 */
#include "rest/alert_relay.h"

namespace orvik::rest {
namespace {

nlohmann::json Reply(int code, const std::string& msg) { return {{"code", code}, {"msg", msg}}; }

}  // namespace

void AddAlertRelay(RestPeer& peer, AlertInbox& inbox) {
  peer.Post(kAlertRelayPath, [&inbox](const httplib::Request& req, httplib::Response& res) {
    // With exceptions off, bad JSON parses to a discarded value, which is not an object and so
    // gets the 400 below.
    nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
    const bool wellFormed = body.is_object() && body.contains("chatID") && body["chatID"].is_string() &&
                            body.contains("content") && body["content"].is_string();
    if (!wellFormed) {
      res.status = 400;
      res.set_content(Reply(1, "body must be {\"chatID\":string,\"content\":string}").dump(), "application/json");
      return;
    }
    // Just the two checked fields are kept; extra fields in the body are dropped.
    inbox.Add({{"chatID", body["chatID"]}, {"content", body["content"]}});
    res.set_content(Reply(0, "ok").dump(), "application/json");
  });
}

}  // namespace orvik::rest
