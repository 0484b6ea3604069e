#include "rest/request_record.h"

#include <array>
#include <string_view>

namespace orvik::rest {
namespace {

// Connection facts that the server library files among the headers; the client never sent them.
bool IsConnectionFact(std::string_view name) {
  static constexpr std::array<std::string_view, 4> kFacts = {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR",
                                                              "LOCAL_PORT"};
  for (std::string_view fact : kFacts) {
    if (name == fact) return true;
  }
  return false;
}

}  // namespace

nlohmann::json RequestRecord(const httplib::Request& req) {
  nlohmann::json headers = nlohmann::json::object();
  for (const auto& [name, value] : req.headers) {
    if (IsConnectionFact(name)) continue;
    auto& slot = headers[name];
    slot = slot.is_null() ? value : slot.get<std::string>() + ", " + value;
  }
  return {{"method", req.method}, {"path", req.target}, {"headers", headers}, {"body", req.body}};
}

}  // namespace orvik::rest
