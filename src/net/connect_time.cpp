#include "net/connect_time.h"

#include "net/curl_call.h"

namespace orvik {

std::optional<std::chrono::microseconds> MeasureConnectTime(const std::string& hostPort,
                                                            std::chrono::milliseconds limit) {
  CurlCall call;
  if (!call.Made()) return std::nullopt;
  CURL* h = call.Handle();
  const std::string url = "http://" + hostPort;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limit.count()));
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  if (curl_easy_perform(h) != CURLE_OK) return std::nullopt;
  curl_off_t lookupAndConnect = 0;
  curl_off_t lookup = 0;
  if (curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &lookupAndConnect) != CURLE_OK ||
      curl_easy_getinfo(h, CURLINFO_NAMELOOKUP_TIME_T, &lookup) != CURLE_OK) {
    return std::nullopt;
  }
  return std::chrono::microseconds(lookupAndConnect - lookup);
}

}  // namespace orvik
