#pragma once
// Calls to the maker's REST service: JSON bodies with the envelope {code, msg, data}, the
// bare token as Authorization, at most 15 seconds per exchange, the HTTP status not examined.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace orvik {

struct RestReply {
  int64_t code = 0;  // 0 = success
  std::string msg;
  nlohmann::json data;  // null when the reply has none
  bool Ok() const { return code == 0; }
};

// RestBaseURL of the deployment settings; "http://127.0.0.1:8088" in debug mode.
std::string RestBaseURL();
std::string RestBaseURL(bool debug);

// Why an exchange brought no body: the request could not be made, or the transfer failed
// (no connection, the 15-second limit).
struct RestSendError {
  bool requestBuilt = true;
  std::string message;
};

// One exchange below the base of `debug` with `token` as Authorization, a POST when `body` is
// given, else a GET; the reply body as it came, for callers that judge each stage themselves.
std::expected<std::string, RestSendError> RestSend(bool debug, std::string_view token, std::string_view path,
                                                   const std::string* body = nullptr);

// `path` is appended to the base as it stands (query included). An error means no envelope
// came back: no connection, a time-out, or a body that is not a JSON object with a code.
Result<RestReply> RestGet(std::string_view path);
Result<RestReply> RestPost(std::string_view path, const nlohmann::json& body);

// The envelope of a reply body: keys matched without regard to case, `code` a whole number
// written as a JSON number or as text. A body without one (or with null) is an error, unless
// the caller names the code such a reply stands for. A reply beyond the bounds of
// CheckReplyBounds is an error before it is parsed.
Result<RestReply> ParseRestReply(std::string_view body, std::optional<int64_t> codeWhenAbsent = std::nullopt);

}  // namespace orvik
