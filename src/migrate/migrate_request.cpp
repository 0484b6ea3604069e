#include "migrate_request.h"

#include "update_date.h"

namespace orvik {
namespace {

MigrateReply Refused(std::string text) {
  MigrateReply reply;
  reply.status = 400;
  reply.text = std::move(text);
  return reply;
}

}  // namespace

std::optional<MigrateReply> MigrateRefusal(const std::string& version, const FindServerPackage& find,
                                           std::chrono::system_clock::time_point now) {
  if (version.empty()) return Refused("版本不能为空！");
  std::optional<ServerPackage> entry = find(version);
  if (!entry || entry->UpdateVer != version) return Refused("版本验证错误！");
  if (!entry->UpdateDate.empty()) {
    std::optional<UpdateDate> due = ParseUpdateDate(entry->UpdateDate);
    // Like the self-update: a date that cannot be read may be meant for later, so it never counts as passed.
    if (!due) {
      MigrateReply refusal = Refused("执行时间无法识别：" + entry->UpdateDate);
      refusal.unreadableDate = entry->UpdateDate;
      return refusal;
    }
    if (!UpdateDatePassed(*due, now)) return Refused("执行时间未到：" + UpdateDateText(*due));
  }
  return std::nullopt;
}

}  // namespace orvik
