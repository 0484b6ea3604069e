#include "net/send_msg_to_work_wx.h"

#include <nlohmann/json.hpp>

#include "log/entry_text.h"
#include "net/curl_call.h"

namespace orvik {
namespace {

// Without a write callback curl would print the reply to standard output. Claiming the full size
// keeps the transfer going.
size_t DiscardBody(char*, size_t size, size_t count, void*) { return size * count; }

std::string ChatMsg(std::string_view chatid, std::string_view content) {
  nlohmann::ordered_json body;
  body["chatID"] = chatid;
  // A text the chat would refuse whole (a failing statement of megabytes) arrives shortened.
  body["content"] = ShortenedText(content, kMaxAlertTextBytes);
  // Invalid UTF-8 in an error text must not cost the alert: it is sent with U+FFFD instead.
  return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

Result<void> SendMsgToWorkWx(std::string_view chatid, std::string_view content, const std::string& apiPath,
                             std::string_view tokenStr) {
  CurlCall call;
  std::string body = ChatMsg(chatid, content);
  if (!call.Made() || !call.PrepareJsonExchange(apiPath, tokenStr)) return Fail("无法创建HTTP请求");

  CURL* h = call.Handle();
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, DiscardBody);

  CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) return Fail(curl_easy_strerror(rc));
  return {};
}

}  // namespace orvik

