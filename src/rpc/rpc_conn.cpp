#include "rpc/rpc_conn.h"

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>

#include <fmt/format.h>

#include <chrono>
#include <string>

#include "config/settings.h"
#include "log/logger.h"
#include "net/connect_time.h"
#include "rpc/channel_state.h"
#include "rpc/custom_credential.h"
#include "rpc/grpc_library_log.h"
#include "rpc/pem_roots.h"
#include "rpc/server_address.h"

namespace orvik {

std::atomic<std::shared_ptr<RpcChannel>> RPCConn;
std::atomic<std::shared_ptr<SynBaseTableClient>> SyncBaseTablePb;

namespace {
// Whatever host the server address names, its certificate must be valid for this name.
constexpr const char* kServerNameOverride = "sync";
constexpr std::string_view kCertificateFailed = "加载证书失败 ";
constexpr std::string_view kServerUnreachable = "连接不到远程grpc服务器: ";

// Held at its 64 KiB start, the receive window keeps a table download in bounded memory and on
// a LAN still carries far more than the shop's database applies (64 KiB per half millisecond);
// the bandwidth probe lets it grow, buffering tens of MiB of rows ahead of the applier. Over a
// WAN, though, 64 KiB per round trip starves the download, so there the probe is on.
constexpr auto kWanRoundTrip = std::chrono::milliseconds(5);
// Start-up and a reset wait at most this long; a server not reached keeps the window held.
constexpr auto kRoundTripLimit = std::chrono::milliseconds(1000);

bool ReceiveWindowGrows(const std::string& address) {
  const auto roundTrip = MeasureConnectTime(address, kRoundTripLimit);
  const bool grows = roundTrip && *roundTrip > kWanRoundTrip;
  Logger.Info(grows ? "gRPC 接收窗口随带宽增长" : "gRPC 接收窗口保持 64 KiB",
              {{"往返时间", roundTrip ? fmt::format("{:.1f} ms", roundTrip->count() / 1000.0) : "未测得"}});
  return grows;
}
}  // namespace

Result<std::shared_ptr<RpcChannel>> OpenRpcChannel() {
  RouteGrpcLibraryLog();
  auto roots = LoadPemRoots(Config.Key.Pem);
  if (!roots) return Fail(std::string(kCertificateFailed) + roots.error().message);

  const std::string& address = Config.SyncConfig.Server;
  if (auto checked = CheckServerAddress(address); !checked) {
    return Fail(std::string(kServerUnreachable) + checked.error().message);
  }

  grpc::SslCredentialsOptions tls;
  tls.pem_root_certs = std::move(*roots);
  auto credentials = grpc::CompositeChannelCredentials(grpc::SslCredentials(tls), MetadataCredentials());

  grpc::ChannelArguments arguments;
  arguments.SetSslTargetNameOverride(kServerNameOverride);
  arguments.SetInt(GRPC_ARG_HTTP2_BDP_PROBE, ReceiveWindowGrows(address) ? 1 : 0);
  return std::make_shared<RpcChannel>(grpc::CreateCustomChannel(address, credentials, arguments));
}

Result<void> InitRPC() {
  auto channel = OpenRpcChannel();
  if (!channel) Logger.Fatal(channel.error().message);
  RPCConn.store(std::move(*channel));
  return {};
}

void CloseRPC() {
  if (auto channel = RPCConn.load()) channel->Close();
}

void ResetRPC() {
  CloseRPC();
  (void)InitRPC();  // its failures are fatal entries: any return is a success
}

std::string_view RPCConnState() {
  auto channel = RPCConn.load();
  return channel ? channel->StateName() : ChannelStateName(GRPC_CHANNEL_SHUTDOWN);
}

}  // namespace orvik
