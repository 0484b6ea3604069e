#pragma once
// T_UPDATELOG, the point-of-sale operation log. Upload state in F_IsUpload: 0 or null new,
// 6 claimed for the current batch, 1 uploaded and kept.
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "store/record.h"

namespace orvik {

struct SQLUpdateLog {
  DbSession* Db = nullptr;
  // F_ID as text, whatever its type; empty where the table has no such column. It names the
  // rows an acknowledgement deletes and is never sent.
  std::string ID;
  std::string ShopID;
  std::string DbTableName;
  std::string KeyID;
  std::string Operation;
  DbDateTime DateTime;
  std::string UserName;
  std::string TransmitGroup;
  std::string Remark;
  std::string ReceiveID;
  std::string CheckOutID;
  std::string HandBrandID;
  std::string ConsumeID;
  std::string ConsumeWorkerID;
  std::string RoomID;
  std::string WorkerID;
  int32_t IsUpload = 0;
  std::string PlatformType;
  std::string OldRoomID;
  std::string OldReceiveID;

  static const char* TableName() { return "T_UPDATELOG"; }
  static const std::vector<RecordField<SQLUpdateLog>>& Fields();

  // Every claimed row, whatever its shop.
  Result<std::vector<SQLUpdateLog>> GetNeedSyncData() const;
  // Claims at most 300 unclaimed rows.
  Result<void> SetSyncData() const;
  Result<int64_t> GetNeedUploadCount() const;
  Result<void> SetUploadEnd() const;
  // Deletes those of the given rows (by F_ID) that are still claimed, after the server
  // acknowledged them: only rows a run sent, so that a row claimed meanwhile is never lost.
  Result<void> ClearWaitData(const std::vector<std::string>& ids) const;
  // Deletes every claimed row: for a log whose rows have no F_ID to name them by.
  Result<void> ClearWaitData() const;
  // Deletes uploaded rows older than 60 days, except the kept kinds.
  Result<void> ClearData() const;
  // Deletes rows older than 60 days whatever their state, except the kept kinds, 2000 per
  // statement; returns how many went. A failing statement ends the loop unreported.
  int64_t ClearAllNotClientData() const;
};

// Statement texts the operation-log upload runs as they stand.
inline constexpr const char* kClaimUpdateLogSql =
    "Update Top(300) T_UPDATELOG set F_IsUpload=6 WHERE F_IsUpload = 0 Or F_IsUpload Is null ";
inline constexpr const char* kClearClaimedUpdateLogSql = "Delete from T_UPDATELOG WHERE F_IsUpload = 6 and F_ID in (?)";
inline constexpr const char* kClearAllClaimedUpdateLogSql = "Delete from T_UPDATELOG WHERE F_IsUpload = 6";

}  // namespace orvik
