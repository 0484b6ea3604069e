#include "update/check_file.h"

#include <fmt/format.h>

#include "net/rest_call.h"
#include "util/copy_data.h"

namespace orvik {

Result<std::vector<ClientAppVersion>> CheckFile(bool debug, const std::string& tenantCode, const std::string& token) {
  auto body = RestSend(debug, token, "/api/v1/client-app-version?tenantcode=" + tenantCode);
  // A request that could not be built gets a message of its own; the next check covers the other
  // call failures.
  if (!body && !body.error().requestBuilt)
    return Fail(fmt::format("调用取文件版本rest接口时创建请求出错:{}", body.error().message));
  if (!body) return Fail(fmt::format("调用取文件版本rest接口时取数据出错:{}", body.error().message));
  auto reply = ParseRestReply(*body);
  if (!reply) return Fail(fmt::format("调用取文件版本rest时取数据出错:{}", reply.error().message));
  if (!reply->Ok()) return Fail(fmt::format("调用取文件版本rest失败！:{}", reply->msg));
  auto entries = ParseClientAppVersions(reply->data);
  if (!entries) return Fail(fmt::format("调用取文件版本rest时取数据出错:{}", entries.error().message));
  return entries;
}

Result<std::vector<ClientAppVersion>> ParseClientAppVersions(const nlohmann::json& data) {
  std::vector<ClientAppVersion> entries;
  if (data.is_null()) return entries;
  if (!data.is_array()) return Fail("data 不是列表");
  if (data.size() > kMaxPackageEntries)
    return Fail(fmt::format("升级包列表有 {} 项，超过上限 {} 项", data.size(), kMaxPackageEntries));
  for (const auto& item : data) {
    if (!item.is_object()) return Fail("data 的元素不是JSON对象");
    nlohmann::json fields = {{"uid", ""},        {"clientUID", ""},  {"kind", ""},     {"updateVer", ""},
                             {"updateURL", ""},  {"updateDate", ""}, {"checkSum", ""}, {"updateMessage", ""}};
    if (auto filled = FillFromJson(item, fields); !filled) return std::unexpected(filled.error());
    ClientAppVersion entry;
    entry.UID = fields["uid"];
    entry.ClientUID = fields["clientUID"];
    entry.Kind = fields["kind"];
    entry.UpdateVer = fields["updateVer"];
    entry.UpdateURL = fields["updateURL"];
    entry.UpdateDate = fields["updateDate"];
    entry.CheckSum = fields["checkSum"];
    entry.UpdateMessage = fields["updateMessage"];
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace orvik
