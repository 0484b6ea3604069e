#pragma once
// client_app_version: the client packages stored for this shop, at most one row per kind
// ("KELVO服务器" is the point-of-sale server package whose version the schema follows).
#include <string>
#include <vector>

#include "core/result.h"
#include "store/record.h"

namespace orvik {

inline constexpr const char* kKelvoServerKind = "KELVO服务器";

struct ClientAppVersion {
  DbSession* Db = nullptr;
  std::string UID;
  std::string ClientUID;
  std::string Kind;
  std::string UpdateVer;
  std::string UpdateURL;
  // A date-time with offset as the database gives its text ("2020-05-01 10:00:00.0000000 +08:00");
  // empty when absent.
  std::string UpdateDate;
  std::string CheckSum;
  std::string UpdateMessage;

  static const char* TableName() { return "client_app_version"; }
  static const std::vector<RecordField<ClientAppVersion>>& Fields();

  // The row of the kind; RecordNotFound() when there is none.
  Result<ClientAppVersion> GetByKind(const std::string& kind) const;
  // The row of the kind with that version; RecordNotFound() when there is none.
  Result<ClientAppVersion> GetByKindAndVer(const std::string& kind, const std::string& version) const;
};

}  // namespace orvik
