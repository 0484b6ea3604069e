#pragma once
// libcurl as the HTTP clients here use it: the library set up once for the process, a transfer's
// handle and its header lines released on every way out.
#include <curl/curl.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace orvik {

// Sets libcurl up for the process; every transfer and URL parse comes after it.
void InitCurlOnce();

class CurlCall {
 public:
  // Certificate revocation is checked where it can be reached (on Windows).
  CurlCall();

  // False when libcurl could not make a handle.
  bool Made() const { return handle_ != nullptr; }
  CURL* Handle() const { return handle_.get(); }

  // An exchange of JSON with the REST service or the alert relay: the bare token as
  // Authorization, no 100-continue round trip, at most 15 seconds, no proxy, the certificate
  // verified. False when the request cannot be built.
  bool PrepareJsonExchange(const std::string& url, std::string_view token);

 private:
  // The request's header lines; false when the list cannot be built.
  bool SetHeaders(std::initializer_list<std::string_view> lines);

  struct EasyCleanup {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
  };
  struct ListCleanup {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
  };

  std::unique_ptr<CURL, EasyCleanup> handle_;
  std::unique_ptr<curl_slist, ListCleanup> headers_;
};

}  // namespace orvik
