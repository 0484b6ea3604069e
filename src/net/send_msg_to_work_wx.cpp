/*
 * Builds a small JSON body and POSTs it once with libcurl, blocking the calling thread until the
 * transfer ends. The easy handle and the header list are held by unique_ptr, so each early return
 * frees them. An HTTP error status still counts as delivered, since only curl's own result code is
 * examined.
 */
#include "net/send_msg_to_work_wx.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

namespace orvik {
namespace {

struct EasyCleanup {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Without a write callback curl would print the reply to standard output. Claiming the full size
// keeps the transfer going.
size_t DiscardBody(char*, size_t size, size_t count, void*) { return size * count; }

// Alerts may start on several threads at once, and call_once makes the later ones wait until the
// global setup is complete.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string ChatMsg(std::string_view chatid, std::string_view content) {
  nlohmann::ordered_json body;
  body["chatID"] = chatid;
  body["content"] = content;
  // Invalid UTF-8 in an error text must not cost the alert: it is sent with U+FFFD instead.
  return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

Result<void> SendMsgToWorkWx(std::string_view chatid, std::string_view content, const std::string& apiPath,
                             std::string_view tokenStr) {
  InitCurlOnce();
  std::unique_ptr<CURL, EasyCleanup> curl(curl_easy_init());
  if (!curl) return Fail("无法创建HTTP请求");

  std::string body = ChatMsg(chatid, content);
  std::string authorization = "Authorization: " + std::string(tokenStr);
  const std::string headerLines[] = {"Content-Type: application/json;charset=utf-8", authorization,
                                     // no 100-continue round trip for longer texts
                                     "Expect:"};
  std::unique_ptr<curl_slist, ListCleanup> headerList;
  for (const std::string& line : headerLines) {
    // On failure the old list is untouched and still owned. On success the result is usually the
    // same head pointer, so ownership is released before the reset, which would otherwise free the
    // list it has just stored.
    curl_slist* grown = curl_slist_append(headerList.get(), line.c_str());
    if (grown == nullptr) return Fail("无法创建HTTP请求");
    (void)headerList.release();
    headerList.reset(grown);
  }

  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, apiPath.c_str());
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  // Neither the body nor the header list is copied by curl; both must outlive the perform call.
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList.get());
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 15L);
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps curl from using signals for time-outs, which is unsafe in a process with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, DiscardBody);

  CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) return Fail(curl_easy_strerror(rc));
  return {};
}

}  // namespace orvik

