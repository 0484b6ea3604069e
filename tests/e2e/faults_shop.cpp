/*
 * Builds a shop in a scratch folder and runs the processes around the agent. The constructor
 * starts the database and the REST peer and writes the agent's folder; StartCentral has to come
 * before StartAgent, which copies the central port into the config. Tests change the shop over
 * short database connections and read the outcome from files that outlive a killed process: the
 * statement trace, the central request record, the central store and the agent's log.
 */
#include "e2e/faults_shop.h"

#include <fmt/format.h>
#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <stdexcept>

#include "e2e/log_entries.h"
#include "fixtures/shop_database.h"
#include "message_json.h"
#include "reference_store.h"
#include "rest/alert_relay.h"
#include "support/agent_folder.h"
#include "support/emulator_process.h"
#include "support/test_certs.h"

namespace orvik::test {

namespace {

constexpr const char* kTenant = "T088";
constexpr const char* kShop = "S001";

// Throws when the store does not open, so callers use the pointer unchecked. Each caller holds the
// store only until it returns.
std::unique_ptr<central::ReferenceStore> OpenStore(const std::filesystem::path& file) {
  auto store = central::ReferenceStore::Open(file.string());
  if (!store) throw std::runtime_error("cannot open the central store: " + store.error().message);
  return std::move(*store);
}

}  // namespace

FaultsShop::FaultsShop(const FaultsShopOptions& options)
    : agentDir_(root_.path() / "orvik"),
      databaseFile_(root_.path() / "shop.db"),
      traceFile_(root_.path() / "trace.jsonl"),
      centralStore_(root_.path() / "central.db"),
      centralRecord_(root_.path() / "central-requests.jsonl"),
      httpPort_(FreeLoopbackPort()),
      database_(EmulatorBinary()),
      central_(ORVIK_CENTRAL_BINARY) {
  const EmulatorProcess::Options shop = ShopDatabaseOptions(options.extraSql);
  // The temporary stream closes at the end of the statement, so the script is complete on disk
  // before the emulator starts.
  std::ofstream(root_.path() / "init.sql", std::ios::binary) << shop.initSql;
  databaseArgs_ = {"--db",       databaseFile_.string(), "--database", shop.database,
                   "--user",     shop.user,              "--password", shop.password,
                   "--trace",    traceFile_.string(),    "--init",     (root_.path() / "init.sql").string()};
  // Has to run before WriteAgentFolder below: the database port is known only after this first
  // start.
  StartDatabase();

  std::ofstream(root_.path() / "identity.json")
      << R"({"88": {"tenantCode": "T088", "shopID": "S001", "updateVer": "3.1.1", "updateURL": "", "checkSum": ""}})";
  std::vector<std::string> restArgs = {"--port", "0", "--identity", (root_.path() / "identity.json").string(),
                                       "--alerts", (root_.path() / "alerts.jsonl").string()};
  // Without a service file the peer gets no --service argument at all.
  if (!options.restService.is_null()) {
    std::ofstream(root_.path() / "service.json") << options.restService.dump();
    restArgs.insert(restArgs.end(), {"--service", (root_.path() / "service.json").string()});
  }
  rest_ = std::make_unique<ChildProcess>(ORVIK_REST_BINARY, restArgs);
  auto line = rest_->WaitForLine("listening on ");
  if (!line) throw std::runtime_error("the REST peer did not start: " + rest_->Stderr());
  // What follows the prefix is the port, taken over as text.
  const std::string restURL = "http://127.0.0.1:" + line->substr(std::string("listening on ").size());

  // The central server's port is known once it first starts; the agent starts after it.
  nlohmann::json config = {
      {"SyncConfig", {{"HTTPPort", "127.0.0.1:" + std::to_string(httpPort_)}}},
      {"Key", {{"Pem", GetTestCerts().ca}}},
      {"Deployment", {{"RestBaseURL", restURL}, {"AlertRelayURL", restURL + rest::kAlertRelayPath}}}};
  // SyncConfig has no Server entry yet; StartAgent adds it.
  WriteAgentFolder(agentDir_, config, {database_.Port(), shop.database, shop.user, shop.password});
}

FaultsShop::~FaultsShop() {
  // The agent ends before its peers, so it does not run on against dead ones during teardown. It
  // is null when the test never reached StartAgent.
  if (agent_) agent_->Kill();
  central_.Kill();
  database_.Kill();
}

void FaultsShop::StartDatabase() { database_.Start(databaseArgs_); }

std::string FaultsShop::ConnectionString() const {
  // Built anew on each call from the current port. The password is the emulator's default, the
  // same default the options struct carries.
  return "DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=" + std::to_string(database_.Port()) +
         ";UID=sa;PWD=" + EmulatorProcess::Options{}.password +
         ";DATABASE=KPLNSDBLocal;TDS_Version=7.4;Encryption=off;ClientCharset=UTF-8";
}

DbRows FaultsShop::QueryShop(const std::string& sql) const {
  Database db;
  if (auto opened = db.Open(ConnectionString()); !opened)
    throw std::runtime_error("cannot reach the shop database: " + opened.error().message);
  auto rows = db.QueryRows(sql);
  if (!rows) throw std::runtime_error(sql + ": " + rows.error().message);
  return std::move(*rows);
}

int64_t FaultsShop::CountShop(const std::string& sql) const {
  const DbRows rows = QueryShop(sql);
  // Gives -1 for an empty result and for a first value that is not an integer, so neither can pass
  // for a count of 0.
  return rows.rows.empty() ? -1 : rows.rows[0][0].AsInt64().value_or(-1);
}

void FaultsShop::RunShop(const std::string& sql) const {
  Database db;
  if (auto opened = db.Open(ConnectionString()); !opened)
    throw std::runtime_error("cannot reach the shop database: " + opened.error().message);
  if (auto done = db.Exec(sql); !done) throw std::runtime_error(sql + ": " + done.error().message);
}

// SettleBills(3, 2) makes B003 with money 30 and upload state NULL, and B004 with 40 and 0: odd
// numbers get NULL, even ones 0. Reception V003 points to B003, and consumption C003 to V003 with
// amount 1 and price 30, so it adds up to the bill. `count` must be at least 1, since an empty
// value list is no valid insert.
void FaultsShop::SettleBills(int first, int count) const {
  std::string bills, receptions, consumptions;
  for (int i = first; i < first + count; ++i) {
    const char* separator = i == first ? "" : ",";
    bills += fmt::format("{}('B{:03}', 'S001', GETDATE(), {}, {})", separator, i, 10 * i, i % 2 ? "NULL" : "0");
    receptions += fmt::format("{}('V{:03}', 'S001', 'B{:03}', GETDATE())", separator, i, i);
    consumptions += fmt::format("{}('C{:03}', 'V{:03}', 1, {})", separator, i, i, 10 * i);
  }
  // Each insert uses its own connection, so the three are not one transaction and a running agent
  // may see a bill before its reception.
  RunShop("insert into T_CHECKOUT (F_ID, F_SHOPID, F_DATETIME, F_MONEY, F_ISCHECKED) values " + bills);
  RunShop("insert into T_RECEIVE (F_ID, F_SHOPID, F_CHECKOUTID, F_DATETIME) values " + receptions);
  RunShop("insert into T_CONSUME (F_ID, F_RECEIVEID, F_AMOUNT, F_PRICE) values " + consumptions);
}

// Searches whole trace lines, not just their SQL, so `text` has to be written as it appears in the
// file. A line counts once however often it matches, and a missing trace gives 0.
size_t FaultsShop::StatementsSeen(const std::string& text) const {
  auto lower = [](std::string value) {
    std::ranges::transform(value, value.begin(), [](unsigned char c) { return std::tolower(c); });
    return value;
  };
  const std::string wanted = lower(text);
  std::ifstream in(traceFile_, std::ios::binary);
  size_t seen = 0;
  for (std::string line; std::getline(in, line);)
    if (lower(line).find(wanted) != std::string::npos) ++seen;
  return seen;
}

void FaultsShop::PutCentralRows(const std::string& table, const std::string& keyColumn,
                                const std::vector<nlohmann::ordered_json>& rows) const {
  auto store = OpenStore(centralStore_);
  for (const auto& row : rows) {
    // The key column must be present in each row and hold a string; otherwise the JSON library
    // throws here.
    if (auto put = store->Tables().PutRow(table, row.at(keyColumn).get<std::string>(), row); !put)
      throw std::runtime_error("cannot put a central row: " + put.error().message);
  }
}

nlohmann::json FaultsShop::CentralRowsAsScript(const std::string& table, const std::string& keyColumn) const {
  auto store = OpenStore(centralStore_);
  syn::base::table::UpdateTableMsg request;
  request.set_tablename(table);
  request.set_keycolname(keyColumn);
  // Matches PutCentralRows, which stores its keys as strings.
  request.set_keycoltype("string");
  request.set_curverion(-1);
  auto rows = store->Tables().RowsSince(request);
  if (!rows) throw std::runtime_error("cannot read central rows: " + rows.error().message);
  return central::MessagesJson(*rows);
}

void FaultsShop::StartCentral(const nlohmann::json& script) {
  // The store and the record are the same files at each start, which is how data and requests
  // carry over a restart.
  std::vector<std::string> args = {"--cert", GetTestCerts().syncCert, "--key", GetTestCerts().syncKey,
                                   "--store", centralStore_.string(), "--record", centralRecord_.string(),
                                   "--short-name", "Lotus"};
  // An empty script adds no --script, so a start without one ignores a script file left by an
  // earlier start.
  if (!script.empty()) {
    const auto file = root_.path() / "central-script.json";
    std::ofstream(file) << script.dump();
    args.insert(args.end(), {"--script", file.string()});
  }
  central_.Start(args);
}

std::vector<nlohmann::json> FaultsShop::CentralRequests(std::string_view method) const {
  std::vector<nlohmann::json> requests;
  std::ifstream in(centralRecord_, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    // Parses without exceptions: a line that is not valid JSON, such as one cut short by a kill,
    // yields a discarded value, fails is_object and is skipped.
    auto entry = nlohmann::json::parse(line, nullptr, false);
    if (entry.is_object() && entry.value("method", "") == method) requests.push_back(std::move(entry));
  }
  return requests;
}

std::vector<nlohmann::json> FaultsShop::QueryCentral(const std::string& sql) const {
  auto store = OpenStore(centralStore_);
  // The query is made for the fixed tenant and shop of this fixture.
  auto rows = store->Uploads().Query(kTenant, kShop, sql);
  if (!rows) throw std::runtime_error(sql + ": " + rows.error().message);
  return std::move(*rows);
}

std::map<std::string, int64_t> FaultsShop::CentralKeyCounts(const std::string& table, const std::string& key) const {
  std::map<std::string, int64_t> counts;
  for (const auto& row : QueryCentral(fmt::format("SELECT {} AS k, count(*) AS n FROM {} GROUP BY k", key, table)))
    counts[row["k"].is_string() ? row["k"].get<std::string>() : row["k"].dump()] = row["n"].get<int64_t>();
  return counts;
}

void FaultsShop::StartAgent() {
  nlohmann::json config;
  std::ifstream(agentDir_ / "config.json") >> config;
  // Adds Server beside the HTTPPort already there. The central port must be known by now, or the
  // agent would be pointed at port 0.
  config["SyncConfig"]["Server"] = "127.0.0.1:" + std::to_string(central_.Port());
  // Closed before the agent is launched below, so it reads the whole file.
  std::ofstream(agentDir_ / "config.json") << config.dump();

  agent_ = std::make_unique<ChildProcess>(ORVIK_BINARY, std::vector<std::string>{},
                                          ChildProcess::Options{.workingDir = agentDir_, .extraEnv = {}});
  httplib::Client client("127.0.0.1", httpPort_);
  // Any HTTP reply ends the wait, whatever its status, but only while the agent process itself
  // runs.
  const bool serving = WaitUntil([&] { return agent_->Running() && client.Get("/logs"); }, std::chrono::seconds(60));
  if (!serving) throw std::runtime_error("the agent does not serve: " + agent_->Stderr() + Log());
}

std::string FaultsShop::Log() const {
  return TodaysLog(agentDir_);
}

bool FaultsShop::WaitForLog(const std::string& text, std::chrono::seconds patience) const {
  // Reads the log afresh on each try, so text written before the call counts too.
  return WaitUntil([&] { return Log().find(text) != std::string::npos; }, patience);
}

}  // namespace orvik::test
