#include "net/rest_call.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "config/settings.h"
#include "core/process_values.h"
#include "net/curl_call.h"
#include "net/reply_bounds.h"
#include "util/copy_data.h"
#include "util/url_credentials.h"

namespace orvik {

namespace {

constexpr const char* kDebugRestBaseURL = "http://127.0.0.1:8088";

// Far beyond any envelope the service sends: a larger reply is refused, not held in memory.
constexpr size_t kMaxReplyBytes = 16 << 20;

// The flag lets RestSend tell a reply refused for its size from other write errors, which curl
// reports with the same code.
struct ReplyBody {
  std::string text;
  bool tooLarge = false;
};

// libcurl may deliver a body in many pieces, so each is appended. Returning fewer bytes than were
// offered makes curl abort the transfer; a body of exactly the limit still passes.
size_t CollectBody(char* data, size_t size, size_t count, void* out) {
  auto* body = static_cast<ReplyBody*>(out);
  if (body->text.size() + size * count > kMaxReplyBytes) {
    body->tooLarge = true;
    return 0;  // ends the transfer
  }
  body->text.append(data, size * count);
  return size * count;
}

// Services write the code as a JSON number or as text holding one ("0", "-1"); anything that
// is not a whole number is no code.
std::optional<int64_t> CodeNumber(const nlohmann::json& code) {
  // Unsigned is tested first because is_number_integer also holds for unsigned values, and
  // 9223372036854775808 would then wrap to a negative code.
  if (code.is_number_unsigned()) {
    uint64_t value = code.get<uint64_t>();
    if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(value);
  }
  if (code.is_number_integer()) return code.get<int64_t>();
  if (code.is_number_float()) {
    double value = code.get<double>();
    constexpr double kLargestExactWhole = 9007199254740992.0;  // 2^53
    // 200.0 gives 200 and 1.5 gives nothing. The bound also keeps the cast within the range of
    // int64_t.
    if (value != std::trunc(value) || std::fabs(value) > kLargestExactWhole) return std::nullopt;
    return static_cast<int64_t>(value);
  }
  if (!code.is_string()) return std::nullopt;
  const std::string& text = code.get_ref<const std::string&>();
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that does not fit, so "12a" parses as 12 and only the
  // end check refuses it.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::unexpected<RestSendError> NotBuilt() { return std::unexpected(RestSendError{false, "无法创建HTTP请求"}); }

}  // namespace

std::expected<std::string, RestSendError> RestSend(bool debug, std::string_view token, std::string_view path,
                                                   const std::string* body) {
  const std::string url = RestBaseURL(debug) + std::string(path);
  CurlCall call;
  if (!call.Made() || !call.PrepareJsonExchange(url, token)) return NotBuilt();

  ReplyBody reply;
  CURL* h = call.Handle();
  if (body != nullptr) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  }
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);

  CURLcode rc = curl_easy_perform(h);
  // The URL tells the people who look after the agent which setting to check.
  if (rc != CURLE_OK) {
    const std::string reason = reply.tooLarge ? fmt::format("the reply is larger than the limit of {} bytes", kMaxReplyBytes)
                                              : curl_easy_strerror(rc);
    return std::unexpected(RestSendError{
        true, std::string(body != nullptr ? "POST " : "GET ") + UrlWithoutCredentials(url) + ": " + reason});
  }
  return std::move(reply.text);
}

namespace {

Result<RestReply> Exchange(std::string_view path, const std::string* body) {
  auto reply = RestSend(isDebug, Config.Deployment.RestToken, path, body);
  if (!reply) return Fail(reply.error().message);
  return ParseRestReply(*reply);
}

}  // namespace

std::string RestBaseURL() { return RestBaseURL(isDebug); }

std::string RestBaseURL(bool debug) { return debug ? kDebugRestBaseURL : Config.Deployment.RestBaseURL; }

Result<RestReply> RestGet(std::string_view path) { return Exchange(path, nullptr); }

Result<RestReply> RestPost(std::string_view path, const nlohmann::json& body) {
  // With the replace handler invalid UTF-8 goes out as U+FFFD; the default handler would throw.
  std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return Exchange(path, &text);
}

Result<RestReply> ParseRestReply(std::string_view body, std::optional<int64_t> codeWhenAbsent) {
  const std::string shown(body.substr(0, 200));
  if (auto bounded = CheckReplyBounds(body); !bounded) return Fail(bounded.error().message + "：" + shown);
  auto json = nlohmann::json::parse(body, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return Fail("REST应答不是JSON对象：" + shown);
  const nlohmann::json* code = FindKeyIgnoreCase(json, "code");
  const bool absent = code == nullptr || code->is_null();
  if (absent && !codeWhenAbsent) return Fail("REST应答缺少code：" + shown);
  std::optional<int64_t> number = absent ? codeWhenAbsent : CodeNumber(*code);
  if (!number) return Fail("REST应答的code不是整数：" + shown);
  RestReply reply;
  reply.code = *number;
  if (const nlohmann::json* msg = FindKeyIgnoreCase(json, "msg"); msg != nullptr && !msg->is_null())
    reply.msg = msg->is_string() ? msg->get<std::string>() : msg->dump();
  if (nlohmann::json* data = FindKeyIgnoreCase(json, "data"); data != nullptr) reply.data = std::move(*data);
  return reply;
}

}  // namespace orvik
