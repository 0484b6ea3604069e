/*
 * Sets up the shop that a migration test runs against, and gives the test its means to arrange
 * offers and read results. SetUp opens the process-wide database handle on the emulator, starts
 * one peer carrying the alert relay, the maker's routes and the file host, and points the
 * process-wide configuration at that peer. Tests then host scripts and offer ranges and versions;
 * the migration code picks these up and leaves its results in the ledger, T_SYSTEM, the alerts,
 * the log and the script folder, where the remaining helpers read them or wait for them.
 */
#include "integration/migrate_fixture.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "config/settings.h"
#include "core/process_values.h"
#include "log/logger.h"
#include "rest/alert_relay.h"
#include "rest/file_host.h"
#include "support/wait_until.h"
#include "util/version_sum.h"

namespace orvik::test {

namespace fs = std::filesystem;

void MigrateFixture::SetUp() {
  InitLogger(false);
  emulator_ = std::make_unique<EmulatorProcess>(ShopDatabaseOptions());
  ASSERT_TRUE(Db.Open(emulator_->ConnectionString()).has_value());

  fs::create_directories(hosted_);
  peer_ = std::make_unique<rest::RestPeer>(fs::path());
  rest::AddAlertRelay(*peer_, inbox_);
  service_.AddRoutes(*peer_);
  rest::AddFileHost(*peer_, hosted_);
  // The port is known once Bind returns, so the configured URLs below are derived from base_ after
  // this point.
  base_ = "http://127.0.0.1:" + std::to_string(peer_->Bind(0).value());
  peer_->Start();

  isDebug = false;
  Config.SyncConfig.HTTPPort = ":1357";
  Config.Deployment.RestBaseURL = base_;
  Config.Deployment.AlertRelayURL = base_ + rest::kAlertRelayPath;
  Config.Deployment.RestToken = "token-1";
  Config.Deployment.AlertChatID = "alert-chat";
  Config.Deployment.NoticeChatID = "notice-chat";
  CurTenantCode = "T088";
  CurShopID = "S001";
  SetClientShortName("浴场");
}

void MigrateFixture::TearDown() {
  // The peer goes first, while the inbox and the service its routes were set up with still exist;
  // the emulator outlives Db.Close because it is destroyed with the fixture.
  peer_.reset();
  Db.Close();
}

void MigrateFixture::HostScript(const std::string& name, const std::string& text) {
  // Binary mode keeps the CRLF line ends of some scripts, and the temporary stream closes at the
  // end of the statement, so the file is complete before it is requested.
  std::ofstream(hosted_ / name, std::ios::binary) << text;
}

std::string MigrateFixture::FileUrl(const std::string& name) const { return base_ + "/files/" + name; }

// The declared `amount` is independent of the number of URLs, so a test can make the two disagree.
// The bounds 1.0.1 and 1.0.9 are fixed whatever is listed, and alerts quote them; two URLs are
// listed as 1.0.0 and 1.0.1 with sums 1000 and 1001.
void MigrateFixture::OfferRange(const std::string& start, const std::string& end,
                                const std::vector<std::string>& urls, int amount) {
  nlohmann::json vers = nlohmann::json::array();
  for (size_t i = 0; i < urls.size(); ++i)
    vers.push_back({{"sqlVer", "1.0." + std::to_string(i)}, {"url", urls[i]}, {"verSum", 1000 + i}, {"softVer", end}});
  service_.SetScriptRange(start, end,
                          {{"code", 0},
                           {"msg", ""},
                           {"data",
                            {{"maxSqlVer", "1.0.9"},
                             {"maxSqlVerSum", 1090},
                             {"minSqlVer", "1.0.1"},
                             {"minSqlVerSum", 1010},
                             {"sqlAmount", amount},
                             {"startSoftVer", start},
                             {"startSoftVerSum", 0},
                             {"endSoftVer", end},
                             {"endSoftVerSum", CreateVersum(end, ".", 3)},
                             {"vers", vers}}}});
}

void MigrateFixture::SetOffered(const std::string& version, const std::string& updateDate) {
  // Clearing the table leaves a single offer, so a later call replaces the earlier one.
  ASSERT_TRUE(Db.Exec("DELETE FROM client_app_version"));
  ASSERT_TRUE(Db.Exec("INSERT INTO client_app_version (uid, client_uid, kind, update_ver, update_url, update_date) "
                      "VALUES ('u1', 'c1', ?, ?, ':1357/file/x', ?)",
                      {std::string("KELVO服务器"), version,
                       updateDate.empty() ? DbArg(nullptr) : DbArg(updateDate)}));
}

// A missing row is recorded as a test failure and an empty ledger is returned, so the test goes
// on; use HasLedgerRow where absence is expected.
GorpVersion MigrateFixture::Ledger(const std::string& kind) {
  GorpVersion ledger;
  ledger.Db = &Db;
  auto row = ledger.GetByType(kind);
  EXPECT_TRUE(row) << kind << ": " << row.error().message;
  return row.value_or(GorpVersion{});
}

bool MigrateFixture::HasLedgerRow(const std::string& kind) {
  GorpVersion ledger;
  ledger.Db = &Db;
  return ledger.GetByType(kind).has_value();
}

bool MigrateFixture::TableExists(const std::string& name) {
  auto rows = Db.QueryRows("SELECT count(*) FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_NAME = ?", {name});
  return rows && rows->rows[0][0].AsInt64().value_or(0) == 1;
}

// A failed query and a missing row both give an empty string, so WaitForSystemVersion simply keeps
// polling.
std::string MigrateFixture::SystemVersion() {
  auto rows = Db.QueryRows("SELECT F_VALUE FROM T_SYSTEM WHERE F_ID = 'Version'");
  return rows && !rows->rows.empty() ? rows->rows[0][0].AsText() : std::string();
}

bool MigrateFixture::WaitForSystemVersion(const std::string& version) {
  return WaitUntil([&] { return SystemVersion() == version; });
}

std::vector<nlohmann::json> MigrateFixture::WaitForAlerts(const std::string& prefix, size_t count) {
  auto matching = [&](const std::vector<nlohmann::json>& alerts) {
    std::vector<nlohmann::json> found;
    for (const auto& alert : alerts)
      if (alert["content"].get<std::string>().starts_with(prefix)) found.push_back(alert);
    return found;
  };
  // The filter runs again on whatever had arrived when the wait ended, which is how a timeout
  // yields a shorter list.
  return matching(inbox_.WaitUntil([&](const auto& alerts) { return matching(alerts).size() >= count; }));
}

// Takes the earliest match since the test began, so it can't tell a new alert from an older one
// with the same prefix.
nlohmann::json MigrateFixture::WaitForAlert(const std::string& prefix) {
  auto found = WaitForAlerts(prefix, 1);
  if (!found.empty()) return found[0];
  ADD_FAILURE() << "no alert starting with " << prefix;
  return {{"chatID", ""}, {"content", ""}};
}

std::string MigrateFixture::LogText() const {
  std::ifstream in(GetLogFileFullPath(), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> MigrateFixture::ScriptFolder() const {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code a missing folder gives an empty list instead of an exception. The sort is
  // needed because directory order is unspecified and tests compare the names in order.
  for (const auto& entry : fs::directory_iterator("db-migrate/sqls", ec)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace orvik::test
