#include "net/curl_call.h"

#include <mutex>

namespace orvik {

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlCall::CurlCall() {
  InitCurlOnce();
  handle_.reset(curl_easy_init());
  // Windows' TLS (schannel) otherwise fails every HTTPS call of a shop PC that cannot reach the
  // certificate authority's revocation servers; a certificate known to be revoked still fails.
  // Only schannel acts on it.
  if (handle_) curl_easy_setopt(handle_.get(), CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
}

bool CurlCall::SetHeaders(std::initializer_list<std::string_view> lines) {
  std::unique_ptr<curl_slist, ListCleanup> list;
  for (std::string_view line : lines) {
    curl_slist* grown = curl_slist_append(list.get(), std::string(line).c_str());
    if (grown == nullptr) return false;
    (void)list.release();  // now owned by `grown`
    // Append returns the head, which is the same pointer as before once the list has entries;
    // without the release above, this reset would free the list still in use. When append fails,
    // `list` still owns the old entries.
    list.reset(grown);
  }
  // libcurl keeps only the pointer, so the list has to live as long as the handle may use it.
  headers_ = std::move(list);
  curl_easy_setopt(handle_.get(), CURLOPT_HTTPHEADER, headers_.get());
  return true;
}

bool CurlCall::PrepareJsonExchange(const std::string& url, std::string_view token) {
  const std::string authorization = "Authorization: " + std::string(token);
  if (!SetHeaders({"Content-Type: application/json;charset=utf-8", authorization, "Expect:"})) return false;
  CURL* h = handle_.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 15L);
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  return true;
}

}  // namespace orvik
