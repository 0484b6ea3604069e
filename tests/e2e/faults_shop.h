#pragma once
// A shop for fault injection: the agent as a process, with the shop database (the emulator) and
// the central server (reference mode, its store in a file) as processes that a test can kill and
// start again on their ports, and the maker's REST service with its alert relay. Tenant 88 is
// shop S001 of tenant T088.
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "e2e/faults_restartable_peer.h"
#include "store/database.h"
#include "support/child_process.h"
#include "support/scratch_folder.h"
#include "support/wait_until.h"

namespace orvik::test {

struct FaultsShopOptions {
  std::string extraSql;        // run once on the fresh shop database, after the schema
  nlohmann::json restService;  // the REST peer's service file (packages, tasks, faults); null: none
};

class FaultsShop {
 public:
  explicit FaultsShop(const FaultsShopOptions& options);
  ~FaultsShop();

  // The shop database. Restarting it keeps its file, so it holds what was committed.
  void StartDatabase();
  void KillDatabase() { database_.Kill(); }
  // One query on the shop database over a connection of its own.
  DbRows QueryShop(const std::string& sql) const;
  int64_t CountShop(const std::string& sql) const;
  void RunShop(const std::string& sql) const;
  // `count` bills B<first>.. settled by the till (upload state null or 0), each with its
  // reception V<n> and one consumption C<n>.
  void SettleBills(int first, int count) const;
  // The number of statements the database has received so far that contain `text` (any case).
  size_t StatementsSeen(const std::string& text) const;

  // Rows the central server serves for a download table: (key, columns) each at the next change
  // version. Only while the central server is down, since it keeps its store open.
  void PutCentralRows(const std::string& table, const std::string& keyColumn,
                      const std::vector<nlohmann::ordered_json>& rows) const;
  // The statements the reference server sends for a download table from version -1, as script rows.
  nlohmann::json CentralRowsAsScript(const std::string& table, const std::string& keyColumn) const;
  // Starts the central server over its store; `script` (method -> replies) answers before the store.
  void StartCentral(const nlohmann::json& script = nlohmann::json::object());
  void KillCentral() { central_.Kill(); }
  void StopCentral() { central_.Stop(); }
  // The requests of one method the central server has received, across its restarts.
  std::vector<nlohmann::json> CentralRequests(std::string_view method) const;
  // A query on what the shop uploaded to the central store. Only while the central server is down.
  std::vector<nlohmann::json> QueryCentral(const std::string& sql) const;
  // How many times each key (an SQL expression over `table`) is held in the central store.
  std::map<std::string, int64_t> CentralKeyCounts(const std::string& table, const std::string& key) const;

  // Starts the agent in normal mode and waits until its local HTTP interface answers.
  void StartAgent();
  ChildProcess& Agent() { return *agent_; }
  int HttpPort() const { return httpPort_; }
  // Today's log file of the agent.
  std::string Log() const;
  // Waits until `text` is in the agent's log.
  bool WaitForLog(const std::string& text, std::chrono::seconds patience = std::chrono::seconds(120)) const;

 private:
  std::string ConnectionString() const;

  ScratchFolder root_;
  std::filesystem::path agentDir_;
  std::filesystem::path databaseFile_;
  std::filesystem::path traceFile_;
  std::filesystem::path centralStore_;
  std::filesystem::path centralRecord_;
  int httpPort_ = 0;
  std::vector<std::string> databaseArgs_;
  RestartablePeer database_;
  RestartablePeer central_;
  std::unique_ptr<ChildProcess> rest_;
  std::unique_ptr<ChildProcess> agent_;
};

// The agent recovers from a fault on its next timer run, which takes a while under load.
inline constexpr std::chrono::seconds kRecoveryPatience{120};

}  // namespace orvik::test
