#pragma once
// The agent's credentials, attached to every call as metadata.
#include <grpcpp/security/credentials.h>

#include <map>
#include <memory>

namespace orvik {

// Sends appid, appkey, tenantid and shopid with every call. The values are read when the call
// is made. Built by MetadataCredentials, which lets gRPC send them over TLS only.
class customCredential : public grpc::MetadataCredentialsPlugin {
 public:
  bool IsBlocking() const override { return false; }
  const char* GetType() const override { return "customCredential"; }
  grpc::Status GetMetadata(grpc::string_ref service_url, grpc::string_ref method_name,
                           const grpc::AuthContext& channel_auth_context,
                           std::multimap<std::string, std::string>* metadata) override;
};

// Per-call credentials that gRPC refuses to send over an unprotected connection.
std::shared_ptr<grpc::CallCredentials> MetadataCredentials();

}  // namespace orvik
