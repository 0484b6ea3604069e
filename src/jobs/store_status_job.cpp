#include "jobs/store_status_job.h"

#include <atomic>
#include <chrono>
#include <string>

#include "jobs/register_job.h"
#include "store/accessor_on.h"
#include "store/client_app_version.h"
#include "store/gorp_version.h"
#include "store/record.h"
#include "store/syn_base_table.h"
#include "store/upload_backlog.h"
#include "util/status_board.h"

namespace orvik {

namespace {

nlohmann::json BacklogJson(const UploadBacklog& backlog) {
  nlohmann::json json = {{"waiting", backlog.waiting}, {"claimed", backlog.claimed}};
  if (backlog.oldest) {
    json["oldestEpoch"] =
        std::chrono::duration_cast<std::chrono::seconds>(backlog.oldest->time_since_epoch()).count();
  }
  return json;
}

// The ledger is created at start-up: before that, and on a shop without it, there is none.
Result<nlohmann::json> SchemaJson(DbSession& db) {
  const auto ledger = AccessorOn<GorpVersion>(db);
  auto current = ledger.GetByType(kLedgerCurrent);
  if (!current) return current.error().IsNotFound() ? Result<nlohmann::json>(nullptr) : Fail(current.error());
  auto pending = ledger.GetByType(kLedgerPending);
  if (!pending && !pending.error().IsNotFound()) return Fail(pending.error());
  return nlohmann::json{{"version", current->UpdateVer},
                        {"state", current->State},
                        {"error", current->ErrMsg},
                        {"pending", pending ? nlohmann::json(pending->UpdateVer) : nlohmann::json()}};
}

void ReadAndRecord() {
  static std::atomic<bool> reading = false;
  if (reading.exchange(true)) return;
  AgentStatus().StoreReadStarted();
  AgentStatus().StoreRead(ReadStoreStatus(Db));
  reading = false;
}

}  // namespace

Result<nlohmann::json> ReadStoreStatus(DbSession& db) {
  nlohmann::json sample;
  auto catalogue = AccessorOn<SynBaseTable>(db).GetAll();
  if (!catalogue) return Fail(catalogue.error());
  sample["catalogue"] = nlohmann::json::array();
  for (const SynBaseTable& row : *catalogue) {
    sample["catalogue"].push_back({{"name", row.BaseTableName}, {"isGo", row.IsGo}, {"version", row.SysChangeVersion}});
  }
  auto bills = BillsBacklog(db);
  if (!bills) return Fail(bills.error());
  sample["bills"] = BacklogJson(*bills);
  auto operationLog = OperationLogBacklog(db);
  if (!operationLog) return Fail(operationLog.error());
  sample["operationLog"] = BacklogJson(*operationLog);
  auto schema = SchemaJson(db);
  if (!schema) return Fail(schema.error());
  sample["schema"] = std::move(*schema);
  auto packages = SelectWhere<ClientAppVersion>(db, "");
  if (!packages) return Fail(packages.error());
  sample["packages"] = nlohmann::json::array();
  for (const ClientAppVersion& package : *packages) {
    sample["packages"].push_back({{"kind", package.Kind}, {"version", package.UpdateVer}});
  }
  return sample;
}

void StoreStatusFirstReadAndAddTask(bool isDebug) {
  ReadAndRecord();
  RegisterJob(kStoreStatusSchedule, isDebug, ReadAndRecord);
}

}  // namespace orvik
