/*
 * Moves operation-log rows through their upload states. SetSyncData claims rows by setting state 6
 * and GetNeedSyncData reads the claimed ones; afterwards they are deleted by ClearWaitData or kept
 * in state 1 by SetUploadEnd. ClearData and ClearAllNotClientData thin out old rows by age.
 */
#include "store/update_log.h"

#include <chrono>
#include <thread>

#include "store/exec_statement.h"
#include "store/id_chunks.h"

namespace orvik {

const std::vector<RecordField<SQLUpdateLog>>& SQLUpdateLog::Fields() {
  using L = SQLUpdateLog;
  static const std::vector<RecordField<L>> fields{
      {"F_ID", &L::ID},
      {"F_SHOPID", &L::ShopID},
      {"F_TABLENAME", &L::DbTableName},
      {"F_KEYID", &L::KeyID},
      {"F_OPERATION", &L::Operation},
      {"F_DATETIME", &L::DateTime},
      {"F_USERNAME", &L::UserName},
      {"F_TRANSMITGROUP", &L::TransmitGroup},
      {"F_REMARK", &L::Remark},
      {"F_RECEIVEID", &L::ReceiveID},
      {"F_CHECKOUTID", &L::CheckOutID},
      {"F_HANDBRANDID", &L::HandBrandID},
      {"F_CONSUMEID", &L::ConsumeID},
      {"F_CONSUMEWORKERID", &L::ConsumeWorkerID},
      {"F_ROOMID", &L::RoomID},
      {"F_WORKERID", &L::WorkerID},
      {"F_IsUpload", &L::IsUpload},
      {"F_PLATFORMTYPE", &L::PlatformType},
      {"F_OLDROOMID", &L::OldRoomID},
      {"F_OLDRECEIVEID", &L::OldReceiveID},
  };
  return fields;
}

// Has no limit of its own: rows left claimed by an earlier run come back along with the newly
// claimed ones.
Result<std::vector<SQLUpdateLog>> SQLUpdateLog::GetNeedSyncData() const {
  return ReadRecords<SQLUpdateLog>(*Db, "SELECT * FROM [T_UPDATELOG]  WHERE F_IsUpload = 6");
}

Result<void> SQLUpdateLog::SetSyncData() const { return ExecStatement(*Db, kClaimUpdateLogSql); }

Result<int64_t> SQLUpdateLog::GetNeedUploadCount() const {
  return CountWhere<SQLUpdateLog>(*Db, "F_IsUpload = ?", {std::string("6")});
}

// Goes by state, not by id, so a row claimed after the batch was read is marked as uploaded too.
Result<void> SQLUpdateLog::SetUploadEnd() const {
  return ExecStatement(*Db, "Update T_UPDATELOG set F_IsUpload=1 WHERE F_IsUpload = 6");
}

// One delete runs per chunk of ids. If a chunk fails, the earlier ones stay deleted and the
// remaining rows stay claimed.
Result<void> SQLUpdateLog::ClearWaitData(const std::vector<std::string>& ids) const {
  for (auto& chunk : IdChunks<std::string>(ids)) {
    if (auto done = ExecStatement(*Db, kClearClaimedUpdateLogSql, {std::move(chunk)}); !done) return done;
  }
  return {};
}

Result<void> SQLUpdateLog::ClearWaitData() const { return ExecStatement(*Db, kClearAllClaimedUpdateLogSql); }

// Kept are rows of T_SUPPLEMENT and T_CLIENT and operations containing 改单 or 删单. A null
// F_TABLENAME or F_OPERATION makes its test unknown in SQL, so such a row stays as well.
Result<void> SQLUpdateLog::ClearData() const {
  return ExecStatement(*Db,
             "delete from T_UPDATELOG where F_DATETIME < (Select GetDate()-60) \n\t\tand F_IsUpload=1 and F_TABLENAME "
             "<> 'T_SUPPLEMENT' and F_TABLENAME <> 'T_CLIENT' \n\t\tand (F_OPERATION not like '%改单%') and  "
             "(F_OPERATION not like '%删单%')");
}

int64_t SQLUpdateLog::ClearAllNotClientData() const {
  int64_t total = 0;
  // Runs until a statement deletes nothing: 4500 matching rows take four statements, with 2000,
  // 2000, 500 and 0 rows.
  for (;;) {
    auto deleted = Db->Exec(
        "delete top(2000) from T_UPDATELOG where F_DATETIME < (Select GetDate()-60) \n\t\tand F_TABLENAME <> "
        "'T_SUPPLEMENT' and F_TABLENAME <> 'T_CLIENT' \n\t\tand (F_OPERATION not like '%改单%') and  (F_OPERATION not "
        "like '%删单%')");
    // Short statements with a breath between them keep the till's own writes flowing.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A failure counts as 0 deleted rows, which also keeps a lasting error from looping forever.
    int64_t count = deleted.value_or(0);
    total += count;
    if (count == 0) return total;
  }
}

}  // namespace orvik
