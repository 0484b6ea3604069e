#include "net/rest_call.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "config/settings.h"
#include "core/process_values.h"

namespace orvik {

namespace {

constexpr const char* kDebugRestBaseURL = "http://127.0.0.1:8088";

struct EasyCleanup {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

size_t CollectBody(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::unexpected<RestSendError> NotBuilt() { return std::unexpected(RestSendError{false, "无法创建HTTP请求"}); }

}  // namespace

std::expected<std::string, RestSendError> RestSend(bool debug, std::string_view token, std::string_view path,
                                                   const std::string* body) {
  InitCurlOnce();
  std::unique_ptr<CURL, EasyCleanup> curl(curl_easy_init());
  if (!curl) return NotBuilt();
  std::string url = RestBaseURL(debug) + std::string(path);
  std::string authorization = "Authorization: " + std::string(token);
  std::unique_ptr<curl_slist, ListCleanup> headers;
  for (const std::string& line : {std::string("Content-Type: application/json;charset=utf-8"), authorization,
                                  std::string("Expect:")}) {
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown == nullptr) return NotBuilt();
    (void)headers.release();
    headers.reset(grown);
  }

  std::string reply;
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  if (body != nullptr) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  }
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 15L);
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);

  CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) return std::unexpected(RestSendError{true, curl_easy_strerror(rc)});
  return reply;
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
  std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return Exchange(path, &text);
}

Result<RestReply> ParseRestReply(std::string_view body) {
  auto json = nlohmann::json::parse(body, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return Fail("REST应答不是JSON对象：" + std::string(body.substr(0, 200)));
  auto code = json.find("code");
  if (code == json.end() || !code->is_number_integer()) return Fail("REST应答缺少code：" + std::string(body.substr(0, 200)));
  RestReply reply;
  reply.code = code->get<int64_t>();
  if (auto msg = json.find("msg"); msg != json.end() && msg->is_string()) reply.msg = msg->get<std::string>();
  if (auto data = json.find("data"); data != json.end()) reply.data = *data;
  return reply;
}

}  // namespace orvik
