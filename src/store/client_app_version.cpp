/*
 * Maps the client_app_version columns to members and looks up single rows by kind, or by kind and
 * version. Both lookups pass their values as "?" arguments on the session in Db, which must be set
 * before they are called.
 */
#include "store/client_app_version.h"

namespace orvik {

const std::vector<RecordField<ClientAppVersion>>& ClientAppVersion::Fields() {
  static const std::vector<RecordField<ClientAppVersion>> fields{
      {"uid", &ClientAppVersion::UID},
      {"client_uid", &ClientAppVersion::ClientUID},
      {"kind", &ClientAppVersion::Kind},
      {"update_ver", &ClientAppVersion::UpdateVer},
      {"update_url", &ClientAppVersion::UpdateURL},
      {"update_date", &ClientAppVersion::UpdateDate},
      {"check_sum", &ClientAppVersion::CheckSum},
      {"update_message", &ClientAppVersion::UpdateMessage},
  };
  return fields;
}

// The filter names the kind alone, so it relies on the table holding one row per kind.
Result<ClientAppVersion> ClientAppVersion::GetByKind(const std::string& kind) const {
  return SelectFirst<ClientAppVersion>(*Db, "kind=?", {kind});
}

Result<ClientAppVersion> ClientAppVersion::GetByKindAndVer(const std::string& kind, const std::string& version) const {
  return SelectFirst<ClientAppVersion>(*Db, "kind=? and update_ver=?", {kind, version});
}

}  // namespace orvik
