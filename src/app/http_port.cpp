#include "app/http_port.h"

#include <fmt/format.h>
#include <httplib.h>

#include <chrono>

#include "app/listen_address.h"

namespace orvik {

namespace {

constexpr const char* kBadAddress =
    "本地HTTP地址无效，请把 config.json 的 SyncConfig.HTTPPort 写成 \":端口\" 或 \"主机:端口\"（例如 \":1357\"）: ";
constexpr const char* kPortTaken =
    "本地HTTP端口 {} 无法使用（可能被其他程序占用），请关闭占用它的程序，或在 config.json 的 SyncConfig.HTTPPort "
    "换一个端口: ";
// A running agent may still be in its start-up, with the port bound but not yet served.
constexpr auto kProbeWait = std::chrono::seconds(3);

// An agent answers its log page with the greeting; any other program does not.
bool AgentAnswersOn(const ListenAddress& listen) {
  const std::string host = listen.host == "0.0.0.0" ? "127.0.0.1" : listen.host;
  httplib::Client client(host, listen.port);
  client.set_connection_timeout(kProbeWait);
  client.set_read_timeout(kProbeWait);
  const auto page = client.Get("/logs");
  const std::string greeting = kLogPageGreeting;
  return page && page->status == 200 && page->body.starts_with(greeting.substr(0, greeting.find("%s")));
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
