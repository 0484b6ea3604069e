// Schema migration end to end in one process: start-up preparation, the update check with its
// script download, "/migrate" upgrades and downgrades, and the failures between them, against
// the emulator and the REST peer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/chrono.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>

#include <fstream>
#include <optional>

#include "app/local_http.h"
#include "config/settings.h"
#include "integration/migrate_fixture.h"
#include "log/logger.h"
#include "migrate/initialization.h"
#include "migrate/migrate_server.h"
#include "migrate/script_download.h"
#include "migrate/update_sql_version.h"
#include "net/file_download.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Drives a schema migration the way a shop goes through it. Initialization records the system
// table's version as the ledger's CUR row; UpdateSQLVerion compares it with the offered package
// and either moves the ledger at once or downloads scripts and leaves a BEF row; a POST of the
// version to /migrate then runs the scripts, and the version left behind becomes LAST. The order
// of these steps matters, since each reads what the previous one wrote. Some effects may come
// after the call returns, so alerts and the system version are waited for.
constexpr const char* kCreateA = "-- +migrate Up\nCREATE TABLE T_MIG_A (id int);\n-- +migrate Down\nDROP TABLE T_MIG_A;\n";
// Unlike kCreateA this one has CRLF line ends and GO lines, so both script styles pass through the
// runner in one upgrade.
constexpr const char* kCreateB =
    "-- +migrate Up\r\nCREATE TABLE T_MIG_B (id int)\r\nGO\r\n-- +migrate Down\r\nDROP TABLE T_MIG_B\r\nGO\r\n";
// No script here creates T_MIG_MISSING, so the insert fails when it runs; until then the file
// downloads like a good one.
constexpr const char* kFailing = "-- +migrate Up\nINSERT INTO T_MIG_MISSING VALUES (1);\n";

class MigrateFlowTest : public test::MigrateFixture {
 protected:
  void SetUp() override {
    // The base comes first because the handler served here works on the database it sets up.
    // Binding before the thread starts means the port is known by the time Post() connects.
    MigrateFixture::SetUp();
    http_ = std::make_unique<LocalHttpServer>(MigrateServer);
    ASSERT_TRUE(http_->Bind("127.0.0.1:0"));
    server_ = std::thread([this] { (void)http_->Serve(); });
  }
  void TearDown() override {
    // Stop() lets Serve() return, without which join() would wait forever; the base goes last, so
    // no request can still be using its database.
    http_->Stop();
    server_.join();
    MigrateFixture::TearDown();
  }

  httplib::Result Post(const std::string& body) {
    httplib::Client client("127.0.0.1", http_->Port());
    return client.Post("/migrate", body, "text/plain");
  }
  static void ExpectReply(const httplib::Result& reply, int status, const std::string& text) {
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, status);
    EXPECT_EQ(reply->body, text + "\n");
    EXPECT_EQ(reply->get_header_value("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(reply->get_header_value("X-Content-Type-Options"), "nosniff");
  }

  // Initialised at 3.1.0, KELVO offering 3.2.0 whose two scripts are downloaded and waiting.
  void DownloadUpgrade(const char* secondScript) {
    Initialization(Db);
    // A script left from an earlier range: the download is expected to move it to back, out of the
    // way of the new ones.
    std::ofstream("db-migrate/sqls/0_old.sql") << kCreateA;
    HostScript("1_create_a.sql", kCreateA);
    HostScript("2_second.sql", secondScript);
    OfferRange("3.1.0", "3.2.0", {FileUrl("1_create_a.sql"), FileUrl("2_second.sql")}, 2);
    SetOffered("3.2.0");
    UpdateSQLVerion(Db);
    nlohmann::json saved = WaitForAlert("----下载更新脚本成功");
    EXPECT_EQ(saved["chatID"], "notice-chat");
    EXPECT_EQ(saved["content"], "----下载更新脚本成功，租户：浴场T088 分店:S001 脚本版本1.0.1---1.0.9  等待KELVO重启升级！");
  }

  std::unique_ptr<LocalHttpServer> http_;
  std::thread server_;
};

TEST_F(MigrateFlowTest, FirstStartRecordsTheSystemVersionOnce) {
  // Text around the number is dropped: the leading V and the build part do not reach the ledger.
  ASSERT_TRUE(Db.Exec("UPDATE T_SYSTEM SET F_VALUE = 'V3.2.0 build 5' WHERE F_ID = 'Version'"));
  Initialization(Db);
  GorpVersion current = Ledger("CUR");
  EXPECT_EQ(current.UpdateVer, "3.2.0");
  // The sum weighs the three parts by 1000, 100 and 10: 3.2.0 gives 3000 + 200 + 0 = 3200.
  EXPECT_EQ(current.UpdateVerSum, 3200);
  EXPECT_EQ(current.State, "正常");
  EXPECT_EQ(current.HTTPPort, ":1357");
  EXPECT_FALSE(current.Datetime.empty());
  EXPECT_TRUE(fs::is_directory("db-migrate/sqls"));
  EXPECT_TRUE(fs::is_directory("db-migrate/back"));
  EXPECT_TRUE(TableExists("gorp_migrations"));
  EXPECT_THAT(LogText(), HasSubstr("初始化升级表成功： 当前程序版本：3.2.0"));
  EXPECT_THAT(LogText(), HasSubstr("初始化脚本执行表成功"));

  // A second start reads neither the system table nor re-creates the record table.
  ASSERT_TRUE(Db.Exec("UPDATE T_SYSTEM SET F_VALUE = '4.0.0' WHERE F_ID = 'Version'"));
  ASSERT_TRUE(Db.Exec("INSERT INTO gorp_migrations (id, applied_at) VALUES ('kept.sql', GETDATE())"));
  Initialization(Db);
  EXPECT_EQ(Ledger("CUR").UpdateVer, "3.2.0");
  EXPECT_EQ(Ledger("CUR").Datetime, current.Datetime);
  EXPECT_EQ(Db.QueryRows("SELECT count(*) FROM gorp_migrations").value().rows[0][0].AsInt64().value(), 1);
}

TEST_F(MigrateFlowTest, VersionWithoutDigitsEndsTheProcess) {
  ASSERT_TRUE(Db.Exec("UPDATE T_SYSTEM SET F_VALUE = 'abc' WHERE F_ID = 'Version'"));
  const std::string connection = emulator_->ConnectionString();
  // The statement runs in a child process, which opens a connection of its own because one shared
  // with the parent process could not be used by both.
  EXPECT_EXIT(
      {
        Database own;
        (void)own.Open(connection);
        Initialization(own);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_THAT(LogText(), HasSubstr("获取不到版本信息,请检查system表中版本配置"));
  EXPECT_FALSE(HasLedgerRow("CUR"));
}

TEST_F(MigrateFlowTest, UpgradeWhoseSecondScriptFailsKeepsTheFirstAndMarksTheLedger) {
  DownloadUpgrade(kFailing);
  EXPECT_THAT(ScriptFolder(), ElementsAre("1_create_a.sql", "2_second.sql"));
  EXPECT_TRUE(fs::exists("db-migrate/back/0_old.sql"));
  GorpVersion pending = Ledger("BEF");
  EXPECT_EQ(pending.UpdateVer, "3.2.0");
  EXPECT_EQ(pending.SQLAmount, 2);
  EXPECT_EQ(pending.State, "正常");
  EXPECT_THAT(LogText(), HasSubstr("更新脚本记录保存成功！等待KELVO重启自动升级。 脚本版本:1.0.1---1.0.9"));
  EXPECT_THAT(LogText(), HasSubstr("Download saved to ./db-migrate/sqls/2_second.sql"));

  auto failed = Post("3.2.0");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 400);
  EXPECT_THAT(failed->body, StartsWith("脚本升级发生错误: 2_second.sql: "));
  EXPECT_TRUE(TableExists("T_MIG_A"));
  EXPECT_EQ(Ledger("LAST").UpdateVer, "3.1.0");
  GorpVersion current = Ledger("CUR");
  // The ledger moves to the new version even on failure; the state and the error text, not the
  // version, tell that it went wrong.
  EXPECT_EQ(current.UpdateVer, "3.2.0");
  EXPECT_EQ(current.State, "异常");
  EXPECT_THAT(current.ErrMsg, StartsWith("执行脚本升级发生异常:脚本升级发生错误: 2_second.sql: "));
  EXPECT_FALSE(HasLedgerRow("BEF"));
  nlohmann::json alert = WaitForAlert("----软件脚本升级失败。");
  EXPECT_THAT(alert["content"].get<std::string>(),
              StartsWith("----软件脚本升级失败。 ，租户：浴场T088 分店:S001  升级版本： 3.1.0-->3.2.0   升级脚本："
                         "1.0.1-->1.0.9  异常信息： 脚本升级发生错误: 2_second.sql: "));
  EXPECT_THAT(LogText(), HasSubstr("执行脚本迁移 发生错误：脚本升级发生错误: 2_second.sql"));

  // The answer now repeats the ledger's error text, with its longer prefix, so this request is
  // settled by the recorded state and not by a new run of the scripts.
  ExpectReply(Post("3.2.0"), 400, current.ErrMsg);
  UpdateSQLVerion(Db);
  WaitForAlert("----客户本地库版本状态异常：异常，租户：浴场T088 分店:S001 请及时处理！");
}

TEST_F(MigrateFlowTest, UpgradeThenDowngradeRevertsTheScripts) {
  DownloadUpgrade(kCreateB);
  ExpectReply(Post("3.2.0"), 200, "ok");
  EXPECT_TRUE(TableExists("T_MIG_A"));
  EXPECT_TRUE(TableExists("T_MIG_B"));
  ASSERT_TRUE(WaitForSystemVersion("3.2.0"));
  EXPECT_EQ(Ledger("CUR").State, "正常");
  EXPECT_EQ(Ledger("LAST").UpdateVer, "3.1.0");
  EXPECT_EQ(WaitForAlert("----软件脚本升级成功")["content"],
            "----软件脚本升级成功。 ，租户：浴场T088 分店:S001  升级版本： 3.1.0-->3.2.0  升级脚本：1.0.1-->1.0.9 ");
  ExpectReply(Post("3.2.0"), 200, "ok");  // already there

  SetOffered("3.1.0");
  UpdateSQLVerion(Db);  // scripts came with 3.2.0: the downgrade waits for KELVO
  EXPECT_THAT(LogText(), HasSubstr("发现需要降级的版本！kelvo重启将提示降级！"));
  EXPECT_EQ(Ledger("CUR").UpdateVer, "3.2.0");
  ExpectReply(Post("3.1.0"), 200, "ok");
  EXPECT_FALSE(TableExists("T_MIG_A"));
  EXPECT_FALSE(TableExists("T_MIG_B"));
  GorpVersion current = Ledger("CUR");
  EXPECT_EQ(current.UpdateVer, "3.1.0");
  EXPECT_EQ(current.SQLAmount, 0);
  EXPECT_FALSE(HasLedgerRow("LAST"));
  ASSERT_TRUE(WaitForSystemVersion("3.1.0"));
  EXPECT_EQ(WaitForAlert("----软件脚本降级成功")["content"],
            "----软件脚本降级成功。 ，租户：浴场T088 分店:S001  降级版本： 3.2.0-->3.1.0  降级脚本：1.0.1-->1.0.9 ");
}

TEST_F(MigrateFlowTest, EqualSumsAreNotNewerAndDropThePendingDownload) {
  Initialization(Db);
  // Runs before the BEF row is added, so the missing WHERE does not touch that row. A sql_amount
  // of 1 says 4.0.0 came with scripts, which makes the downgrade wait for /migrate instead of
  // moving the ledger at once.
  ASSERT_TRUE(Db.Exec("UPDATE gorp_version SET update_ver = '4.0.0', update_ver_sum = 4000, sql_amount = 1"));
  ASSERT_TRUE(Db.Exec("INSERT INTO gorp_version (type, update_ver, update_ver_sum, state) VALUES ('BEF', '4.1.0', 4100, N'正常')"));
  std::ofstream("db-migrate/sqls/pending.sql") << kCreateA;
  std::ofstream("db-migrate/back/applied.sql") << kCreateA;
  // 3.10.0 weighs 3000 + 10 * 100 = 4000, the same sum as 4.0.0. Equal is not newer, so the offer
  // counts as a downgrade although the versions differ.
  SetOffered("3.10.0");
  UpdateSQLVerion(Db);
  EXPECT_THAT(LogText(), HasSubstr("发现需要降级的版本！kelvo重启将提示降级！"));
  EXPECT_FALSE(HasLedgerRow("BEF"));
  EXPECT_THAT(ScriptFolder(), ElementsAre("applied.sql"));
  ExpectReply(Post("3.10.0"), 400, "脚本迁移失败！ 脚本未准备就绪 请检查");
  EXPECT_EQ(Ledger("CUR").UpdateVer, "4.0.0");
}

TEST_F(MigrateFlowTest, VersionsWithoutScriptsMoveTheLedgerAtOnce) {
  Initialization(Db);
  // A range that declares scripts without listing any is a failed download, not a move.
  OfferRange("3.1.0", "3.1.1", {}, 2);
  SetOffered("3.1.1");
  UpdateSQLVerion(Db);
  WaitForAlert("----下载更新脚本失败");
  EXPECT_EQ(Ledger("CUR").UpdateVer, "3.1.0");
  EXPECT_FALSE(HasLedgerRow("BEF"));

  // The same range declared with 0 scripts is a plain version change: the ledger moves within the
  // check, and no request to /migrate is needed.
  OfferRange("3.1.0", "3.1.1", {}, 0);
  SetOffered("3.1.1");
  UpdateSQLVerion(Db);
  EXPECT_EQ(WaitForAlert("----软件版本升级成功")["content"],
            "----软件版本升级成功。 ，租户：浴场T088 分店:S001  升级版本： 3.1.0-->3.1.1  无升级脚本");
  EXPECT_THAT(LogText(), HasSubstr("本地更新未发现需要升级的脚本"));
  EXPECT_EQ(Ledger("CUR").UpdateVer, "3.1.1");
  EXPECT_EQ(Ledger("LAST").UpdateVer, "3.1.0");
  ASSERT_TRUE(WaitForSystemVersion("3.1.1"));

  // 3.1.1 brought no scripts, so this way back does not wait for a restart as it does after an
  // upgrade with scripts.
  SetOffered("3.1.0");
  UpdateSQLVerion(Db);
  GorpVersion current = Ledger("CUR");
  EXPECT_EQ(current.UpdateVer, "3.1.0");
  EXPECT_EQ(current.SQLAmount, 0);
  EXPECT_FALSE(HasLedgerRow("LAST"));
  EXPECT_EQ(WaitForAlert("----软件版本降级成功")["content"],
            "----软件版本降级成功。 ，租户：浴场T088 分店:S001  降级版本： 3.1.1-->3.1.0  无降级脚本");
  ASSERT_TRUE(WaitForSystemVersion("3.1.0"));
}

// The service's replies keep the texts and alerts of their kind whatever the case of their
// keys and whether the code comes as a number or as text.
TEST_F(MigrateFlowTest, RangeRepliesOfEveryShape) {
  Initialization(Db);
  SetOffered("3.1.1");
  // A code of -1 as number or text, a missing code and a null code all count as refusals, and in
  // each the service's own message is what gets logged. The messages differ because the log is
  // read whole in each round.
  const std::pair<nlohmann::json, std::string> refusals[] = {
      {{{"Code", -1}, {"Msg", "无权限"}}, "无权限"},
      {{{"CODE", "-1"}, {"msg", "停用"}}, "停用"},
      {{{"msg", "未给出code"}}, "未给出code"},
      {{{"code", nullptr}, {"msg", "code为空"}}, "code为空"},
  };
  for (const auto& [reply, msg] : refusals) {
    service_.SetScriptRange("3.1.0", "3.1.1", reply);
    UpdateSQLVerion(Db);
    EXPECT_THAT(LogText(), HasSubstr("下载更新脚本发生了异常：\t{\"错误\":\"" + msg + "\"}")) << reply.dump();
  }

  // A body that is not JSON is another kind of failure: unlike the refusals above it raises an
  // alert.
  service_.SetFault(rest::kScriptRangePath, {std::chrono::milliseconds(0), std::string("not json")});
  UpdateSQLVerion(Db);
  EXPECT_THAT(WaitForAlert("----下载更新脚本发生了异常：").value("content", std::string()),
              StartsWith("----下载更新脚本发生了异常：下载sql文件解析body 发生了错误:"));
  service_.ClearFaults();

  // Data travels as a string with JSON inside, hence dump() below. The sum fits the weights of
  // 1000, 100 and 10: 3.1.1 gives 3000 + 100 + 10 = 3110.
  const nlohmann::json range = {{"MaxSqlVer", ""}, {"SQLAMOUNT", 0},       {"endSoftVer", "3.1.1"},
                                {"EndSoftVerSum", 3110}, {"Vers", nlohmann::json::array()}};
  service_.SetScriptRange("3.1.0", "3.1.1", {{"Code", "0"}, {"Msg", ""}, {"Data", range.dump()}});
  UpdateSQLVerion(Db);
  WaitForAlert("----软件版本升级成功");
  EXPECT_EQ(Ledger("CUR").UpdateVer, "3.1.1");
  for (const auto& alert : inbox_.WaitFor(1))
    EXPECT_THAT(alert.value("content", std::string()), Not(HasSubstr("缺少code"))) << "refusals raise no alert";
}

TEST_F(MigrateFlowTest, FailedRangeDownloadPutsThePreviousScriptsBack) {
  Initialization(Db);
  HostScript("1_a.sql", kCreateA);
  HostScript("2_b.sql", kCreateB);
  struct Case {
    std::vector<std::string> urls;
    int amount;
    int failed;
  };
  // The last number is the failure count expected in the log. It fits the larger of declared and
  // listed scripts, less those saved: in the first row 3 - 1 = 2, as the file after the missing
  // one is not counted as saved either; in the last 2 - 2 = 0, which still fails because the range
  // declared just one.
  const Case cases[] = {
      {{FileUrl("1_a.sql"), FileUrl("missing.sql"), FileUrl("2_b.sql")}, 3, 2},
      {{FileUrl("1_a.sql"), FileUrl("2_b.sql")}, 3, 1},
      {{FileUrl("1_a.sql"), FileUrl("2_b.sql?name=1_a.sql")}, 2, 1},  // two scripts, one name
      {{FileUrl("1_a.sql"), ""}, 2, 1},
      {{FileUrl("1_a.sql?stall=1")}, 1, 1},
      {{FileUrl("1_a.sql"), FileUrl("2_b.sql?name=2_b.txt")}, 2, 1},  // the runner would not load it
      {{FileUrl("missing.sql")}, 0, 1},                                // declared none, listed one
      {{FileUrl("1_a.sql"), FileUrl("2_b.sql")}, 1, 0},                // listed more than declared
  };
  SetDownloadStallWindow(std::chrono::seconds(2));
  size_t alerts = 0;
  for (size_t index = 0; index < std::size(cases); ++index) {
    const Case& c = cases[index];
    const size_t logBefore = LogText().size();  // the log of this case alone
    std::ofstream("db-migrate/sqls/old.sql") << kCreateA;
    DownloadSQL range;
    // A range of its own, so that no case's error entry repeats an earlier one within a minute.
    range.MinSQLVer = "1.0." + std::to_string(index + 1);
    range.MaxSQLVer = "1.0.9";
    range.SQLAmount = c.amount;
    range.EndSoftVer = "3.2.0";
    for (const auto& url : c.urls) range.Vers.push_back({"", url, 0, ""});
    downSQLFile(Db, range);
    EXPECT_THAT(ScriptFolder(), ElementsAre("old.sql")) << c.urls.back();
    // The back folder is gone once its script has returned, so the next round starts from the same
    // layout.
    EXPECT_FALSE(fs::exists("db-migrate/back"));
    EXPECT_FALSE(HasLedgerRow("BEF"));
    EXPECT_THAT(LogText().substr(logBefore), HasSubstr("\"失败数量\":" + std::to_string(c.failed))) << c.urls.back();
    // Each round may add one alert and no more: WaitFor gets the new total and the size must equal
    // it.
    auto all = inbox_.WaitFor(++alerts);
    ASSERT_EQ(all.size(), alerts) << c.urls.back();
    EXPECT_EQ(all.back()["content"],
              "----下载更新脚本失败，租户：浴场T088 分店:S001 脚本版本：" + range.MinSQLVer + "---1.0.9");
  }
  EXPECT_THAT(LogText(), HasSubstr("更新脚本下载路径为空！"));
  EXPECT_THAT(LogText(), HasSubstr("下载脚本时出错"));
}

TEST_F(MigrateFlowTest, MigrateRepliesToEveryRequest) {
  Initialization(Db);
  httplib::Client client("127.0.0.1", http_->Port());
  auto get = client.Get("/migrate");
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 200);
  EXPECT_EQ(get->body, "");

  ExpectReply(Post(""), 400, "版本不能为空！");
  ExpectReply(Post("3.2.0"), 400, "版本验证错误！");  // no package entry at all
  SetOffered("3.2.0");
  ExpectReply(Post("3.1.0"), 400, "版本验证错误！");
  // The body is compared as sent; a trailing line end is enough to make it another version.
  ExpectReply(Post("3.2.0\n"), 400, "版本验证错误！");
  ExpectReply(Post("3.2.0"), 400, "脚本迁移失败！ 脚本未准备就绪 请检查");

  const std::string clock = fmt::format("{:%Y-%m-%d %H:%M:%S}", fmt::localtime(std::time(nullptr) + 3600));
  SetOffered("3.2.0", std::string(clock) + " +08:00");
  auto early = Post("3.2.0");
  ASSERT_TRUE(early);
  EXPECT_EQ(early->status, 400);
  EXPECT_THAT(early->body, StartsWith("执行时间未到：" + std::string(clock) + " +0800 "));
  EXPECT_TRUE(early->body.ends_with("\n"));

  // A date in the past lets the request through, and 3.1.0 is what the ledger already holds, so it
  // is answered ok without scripts.
  SetOffered("3.1.0", "2020-05-01 10:00:00 +08:00");
  ExpectReply(Post("3.1.0"), 200, "ok");
}

// An IPv4 address of this machine other than loopback: a client that connects to it comes
// from it, as a device of the shop's network would.
std::optional<std::string> OwnNetworkAddress() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::nullopt;
  std::optional<std::string> found;
  for (const ifaddrs* entry = list; entry != nullptr && !found; entry = entry->ifa_next) {
    // An interface may have no address at all, so the null test must come before the family is
    // read.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    char text[NI_MAXHOST];
    if (getnameinfo(entry->ifa_addr, sizeof(sockaddr_in), text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) continue;
    if (!std::string(text).starts_with("127.")) found = text;
  }
  freeifaddrs(list);
  return found;
}

TEST_F(MigrateFlowTest, MigrateAnswersLoopbackAndTheListedAddressesOnly) {
  const auto own = OwnNetworkAddress();
  if (!own) GTEST_SKIP() << "this machine has no address beside loopback";
  Initialization(Db);
  LocalHttpServer everywhere(MigrateServer);
  ASSERT_TRUE(everywhere.Bind("0.0.0.0:0"));
  std::thread serving([&] { (void)everywhere.Serve(); });
  httplib::Client device(*own, everywhere.Port());

  ExpectReply(device.Post("/migrate", "3.2.0", "text/plain"), 403, "此地址不允许调用迁移接口！");
  ExpectReply(device.Get("/migrate"), 403, "此地址不允许调用迁移接口！");
  EXPECT_THAT(LogText(), HasSubstr("拒绝了来自其他地址的迁移请求"));
  EXPECT_THAT(LogText(), HasSubstr(*own));

  Config.Deployment.MigrateAllowedAddresses = "10.9.9.9, " + *own;
  // An empty version gets past the address check and fails at the next one, so 400 in place of 403
  // proves the address was let in, and nothing is migrated.
  ExpectReply(device.Post("/migrate", "", "text/plain"), 400, "版本不能为空！");
  Config.Deployment.MigrateAllowedAddresses.clear();
  httplib::Client local("127.0.0.1", everywhere.Port());
  ExpectReply(local.Post("/migrate", "", "text/plain"), 400, "版本不能为空！");
  // The server and its thread are local here: the thread must be joined before either is
  // destroyed.
  everywhere.Stop();
  serving.join();
}

TEST_F(MigrateFlowTest, MigrateRefusesWhenThePackageDateCannotBeRead) {
  // The scripts are ready first, so the date is the one thing left to stop the upgrade; were an
  // unreadable date taken as none, T_MIG_B would appear.
  DownloadUpgrade(kCreateB);
  const std::string unreadable = "2024-13-45 99:00:00 +08:00";
  // A date column can hold no such value; a shop whose table keeps the date as text can.
  ASSERT_TRUE(Db.Exec("ALTER TABLE client_app_version ALTER COLUMN update_date nvarchar(50)"));
  ASSERT_TRUE(Db.Exec("UPDATE client_app_version SET update_date = ?", {unreadable}));
  ExpectReply(Post("3.2.0"), 400, "执行时间无法识别：" + unreadable);
  EXPECT_EQ(WaitForAlert("KELVO升级包的执行时间无法识别")["content"],
            "KELVO升级包的执行时间无法识别，不执行脚本迁移，租户：浴场T088 分店:S001 版本：3.2.0 日期：" + unreadable);
  EXPECT_THAT(LogText(), HasSubstr("KELVO升级包的执行时间无法识别，不执行脚本迁移"));
  EXPECT_EQ(Ledger("CUR").UpdateVer, "3.1.0");
  EXPECT_FALSE(TableExists("T_MIG_B")) << "no script ran";
}

}  // namespace
}  // namespace orvik
