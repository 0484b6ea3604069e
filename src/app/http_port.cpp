#include "app/http_port.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "app/listen_address.h"
#include "net/curl_call.h"

namespace orvik {

namespace {

constexpr const char* kBadAddress =
    "本地HTTP地址无效，请把 config.json 的 SyncConfig.HTTPPort 写成 \":端口\" 或 \"主机:端口\"（例如 \":1357\"）: ";
constexpr const char* kPortTaken =
    "本地HTTP端口 {} 无法使用（可能被其他程序占用），请关闭占用它的程序，或在 config.json 的 SyncConfig.HTTPPort "
    "换一个端口: ";
// A running agent may still be in its start-up, with the port bound but not yet served.
constexpr long kProbeSeconds = 3;
// The greeting comes first: more of the page is not needed.
constexpr std::size_t kProbeBytes = 4096;

std::size_t KeepHead(char* data, std::size_t size, std::size_t count, void* page) {
  auto* text = static_cast<std::string*>(page);
  text->append(data, std::min(size * count, kProbeBytes - std::min(kProbeBytes, text->size())));
  return size * count;
}

// An agent answers its log page with the greeting; any other program does not.
bool AgentAnswersOn(const ListenAddress& listen) {
  const std::string host = listen.host == "0.0.0.0" ? "127.0.0.1" : listen.host;
  const bool bracketed = host.find(':') != std::string::npos;
  const std::string url =
      fmt::format("http://{}{}{}:{}/logs", bracketed ? "[" : "", host, bracketed ? "]" : "", listen.port);
  CurlCall call;
  if (!call.Made()) return false;
  std::string page;
  CURL* h = call.Handle();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_TIMEOUT, kProbeSeconds);
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, KeepHead);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &page);
  long status = 0;
  if (curl_easy_perform(h) != CURLE_OK) return false;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  const std::string greeting = kLogPageGreeting;
  return status == 200 && page.starts_with(greeting.substr(0, greeting.find("%s")));
}

}  // namespace

std::expected<void, HttpPortFailure> BindHttpPort(LocalHttpServer& server, std::string_view address) {
  auto listen = ParseListenAddress(address);
  if (!listen) return std::unexpected(HttpPortFailure{false, kBadAddress + listen.error().message});
  auto bound = server.Bind(address);
  if (bound) return {};
  if (AgentAnswersOn(*listen)) return std::unexpected(HttpPortFailure{true, kAlreadyRunning + bound.error().message});
  return std::unexpected(
      HttpPortFailure{false, fmt::format(fmt::runtime(kPortTaken), address) + bound.error().message});
}

}  // namespace orvik
