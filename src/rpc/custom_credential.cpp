/*
 * Supplies the metadata that identifies the agent and wraps it as gRPC call credentials. The
 * plugin holds no values itself: GetMetadata reads the global settings each time gRPC asks.
 */
#include "rpc/custom_credential.h"

#include "config/settings.h"
#include "core/process_values.h"

namespace orvik {

grpc::Status customCredential::GetMetadata(grpc::string_ref, grpc::string_ref, const grpc::AuthContext&,
                                           std::multimap<std::string, std::string>* metadata) {
  // The keys are lower case because gRPC accepts no upper-case letters in metadata keys.
  metadata->emplace("appid", Config.Deployment.AppID);
  metadata->emplace("appkey", Config.Deployment.AppKey);
  metadata->emplace("tenantid", CurTenantCode);
  metadata->emplace("shopid", CurShopID);
  return grpc::Status::OK;
}

std::shared_ptr<grpc::CallCredentials> MetadataCredentials() {
  // The one-argument form demands privacy and integrity of the transport.
  return grpc::MetadataCredentialsFromPlugin(std::make_unique<customCredential>());
}

}  // namespace orvik
