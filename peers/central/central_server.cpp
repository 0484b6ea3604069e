#include "central_server.h"

#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server_builder.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace orvik::central {

namespace {

Result<std::string> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return Fail("cannot read " + path);
  std::ostringstream text;
  text << file.rdbuf();
  return std::move(text).str();
}

}  // namespace

CentralServer::CentralServer(std::unique_ptr<ReferenceStore> store, const std::string& shortName)
    : store_(std::move(store)),
      reference_(*store_, shortName),
      dispatcher_(recorder_, script_, reference_, stopping_),
      synBaseTable_(dispatcher_),
      autoId_(dispatcher_),
      updateLog_(dispatcher_) {}

Result<std::unique_ptr<CentralServer>> CentralServer::Start(const CentralOptions& options) {
  auto certificate = ReadFile(options.certFile);
  if (!certificate) return Fail(certificate.error());
  auto key = ReadFile(options.keyFile);
  if (!key) return Fail(key.error());
  auto store = ReferenceStore::Open(options.storeFile);
  if (!store) return Fail(store.error());

  std::unique_ptr<CentralServer> server(new CentralServer(std::move(*store), options.shortName));
  if (auto opened = server->recorder_.Open(options.recordFile); !opened) return Fail(opened.error());

  grpc::SslServerCredentialsOptions tls;
  tls.pem_key_cert_pairs.push_back({std::move(*key), std::move(*certificate)});
  grpc::ServerBuilder builder;
  // gRPC shares a port with another listener by default; a port in use must fail the start.
  builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
  // The receive window stays at its first size instead of growing to megabytes on loopback, so a
  // client that goes on sending after the answer meets the closed stream, as over a shop's line.
  builder.AddChannelArgument(GRPC_ARG_HTTP2_BDP_PROBE, 0);
  builder.AddListeningPort(options.host + ":" + std::to_string(options.port), grpc::SslServerCredentials(tls),
                           &server->port_);
  builder.RegisterService(&server->synBaseTable_);
  builder.RegisterService(&server->autoId_);
  builder.RegisterService(&server->updateLog_);
  server->server_ = builder.BuildAndStart();
  if (!server->server_ || server->port_ == 0) {
    return Fail("cannot serve on " + options.host + ":" + std::to_string(options.port));
  }
  return server;
}

CentralServer::~CentralServer() { Stop(); }

void CentralServer::Stop() {
  stopping_ = true;
  if (server_) server_->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(2));
}

}  // namespace orvik::central
