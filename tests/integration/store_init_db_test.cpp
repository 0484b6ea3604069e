// Opening the shop database from the settings files: the ODBC connection text, the login
// with awkward passwords, refused logins, a server that is down, and a server that restarts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store/init_db.h"
#include "support/agent_folder.h"
#include "support/child_process.h"
#include "support/emulator_process.h"
#include "support/scratch_folder.h"

namespace orvik {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using test::ChildProcess;
using test::EmulatorProcess;
using test::ScratchFolder;

// Checks the path from settings to a working connection in two stages. The connection text is
// first compared as plain strings, with no server involved. The fixture tests then write a
// settings folder, run InitDB on it through Init, and look at the result, the captured log and the
// opened handle. Each of them starts its own emulator, because the login, the password or the
// lifetime of the server is what is being tested.
TEST(OdbcConnectionString, MapsServerPortAndQuotesEveryValue) {
  struct Case {
    DbSettings db;
    std::string driver;
    std::string expected;
  };
  const std::string freeTdsTail = "TDS_Version={7.4};ClientCharset={UTF-8};Encryption={off};";
  const Case cases[] = {
      {{"127.0.0.1", "ShopDB", "sa", "pw", 1433}, "FreeTDS",
       "DRIVER={FreeTDS};SERVER={127.0.0.1};PORT={1433};UID={sa};PWD={pw};DATABASE={ShopDB};" + freeTdsTail},
      {{".\\SQLEXPRESS", "ShopDB", "sa", "a;b}c", 1433}, "FreeTDS",
       "DRIVER={FreeTDS};SERVER={127.0.0.1\\SQLEXPRESS};UID={sa};PWD={a;b}c};DATABASE={ShopDB};" + freeTdsTail},
      {{"PC01\\SQLEXPRESS", "ShopDB", "sa", "pw", 1500}, "FreeTDS",
       "DRIVER={FreeTDS};SERVER={PC01\\SQLEXPRESS};PORT={1500};UID={sa};PWD={pw};DATABASE={ShopDB};" + freeTdsTail},
      {{"PC01", "ShopDB", "sa", "pw", 0}, "FreeTDS",
       "DRIVER={FreeTDS};SERVER={PC01};UID={sa};PWD={pw};DATABASE={ShopDB};" + freeTdsTail},
      {{"192.168.0.5", "ShopDB", "sa", "a;b}c", 1500}, "ODBC Driver 17 for SQL Server",
       "DRIVER={ODBC Driver 17 for SQL Server};SERVER={192.168.0.5,1500};UID={sa};PWD={a;b}}c};DATABASE={ShopDB};"
       "Encrypt={no};"},
      {{".\\SQLEXPRESS", "ShopDB", "sa", "x};y", 1433}, "SQL Server",
       "DRIVER={SQL Server};SERVER={.\\SQLEXPRESS};UID={sa};PWD={x}};y};DATABASE={ShopDB};Encrypt={no};"},
  };
  for (const auto& c : cases) EXPECT_EQ(OdbcConnectionString(c.db, c.driver), c.expected) << c.db.Server;

  // FreeTDS ends a braced value at the first "};": such a value cannot be passed safely.
  auto refused = OdbcConnectionString({"127.0.0.1", "ShopDB", "sa", "x};DATABASE=master", 1433}, "FreeTDS");
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().message, HasSubstr("PWD"));
  // The error names the key at fault and must not quote its value, which is a password.
  EXPECT_THAT(refused.error().message, Not(HasSubstr("master")));
}

// A shop folder: config.json and System.ini naming the emulator and the login, enciphered.
class InitDbTest : public ::testing::Test {
 protected:
  void WriteSettings(int port, const std::string& database, const std::string& user, const std::string& password) {
    test::WriteAgentFolder(agentDir_, {{"SyncConfig", {{"Server", "127.0.0.1:1"}}}}, {port, database, user, password});
  }
  // InitDB with the log captured.
  Result<void> Init(Database& db, std::string& log) {
    ::testing::internal::CaptureStdout();
    Settings config;
    auto opened = InitDB(agentDir_ / "config.json", dir_.path() / "System.ini", config, db);
    // Ends the capture that was begun before InitDB; gtest allows one stdout capture at a time, so
    // a later Init call depends on this. The text replaces what log held from an earlier call.
    log = ::testing::internal::GetCapturedStdout();
    return opened;
  }

  ScratchFolder dir_;
  // Built from dir_, so it must stay declared after it: members are initialised in declaration
  // order.
  std::filesystem::path agentDir_ = dir_.path() / "orvik";
};

TEST_F(InitDbTest, PasswordsWithSeparatorsLogInAndNeverReachTheLog) {
  // Each password holds characters that mean something in a connection string: separators, braces,
  // quotes, or a whole extra DATABASE setting.
  for (const std::string password : {"p;w}d", "{braced}", "pw'\"=;DATABASE=master", "ab}", "}"}) {
    EmulatorProcess emulator({.user = "kelvo", .password = password, .database = "ShopDB", .initSql = ""});
    WriteSettings(emulator.port(), "ShopDB", "kelvo", password);
    Database db;
    std::string log;
    auto opened = Init(db, log);
    ASSERT_TRUE(opened) << password << ": " << opened.error().message;
    // Asks the server which database is in use. Had the password ";DATABASE=master" part been read
    // as a setting of its own, the answer would not be ShopDB.
    auto name = db.QueryRows("select DB_NAME()");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->rows[0][0].text, "ShopDB") << password;
    EXPECT_THAT(log, HasSubstr("数据库连接信息:server=127.0.0.1;user id=kelvo;password=******;database=ShopDB;port=" +
                               std::to_string(emulator.port()) + ";encrypt=disable"));
    // For the password "}" this means the log may not contain a single closing brace.
    EXPECT_THAT(log, Not(HasSubstr(password)));
  }
}

TEST_F(InitDbTest, RefusedLoginAndServerDownAreErrors) {
  EmulatorProcess emulator({.user = "kelvo", .password = "right", .database = "ShopDB", .initSql = ""});
  WriteSettings(emulator.port(), "ShopDB", "kelvo", "wrong");
  Database db;
  std::string log;
  auto refused = Init(db, log);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().message, HasSubstr("Login failed"));
  EXPECT_THAT(log, HasSubstr("\terror\t"));
  EXPECT_THAT(log, HasSubstr("打开数据源数据库错误, the error is " + refused.error().message));
  EXPECT_FALSE(db.IsOpen());

  // Points the same folder at a port where no emulator was started, then tries again with the
  // handle whose first opening failed.
  WriteSettings(test::FreeLoopbackPort(), "ShopDB", "kelvo", "right");
  auto down = Init(db, log);
  ASSERT_FALSE(down);
  EXPECT_THAT(log, HasSubstr("打开数据源数据库错误, the error is "));
}

// A shop PC without the driver config.json names (or without the default one): the error says
// which setting to change, whatever the driver manager's own words.
TEST_F(InitDbTest, AMissingDriverNamesTheSettingThatChoosesIt) {
  test::WriteAgentFolder(agentDir_, {{"Deployment", {{"OdbcDriver", "No Such Driver"}}}},
                         {test::FreeLoopbackPort(), "ShopDB", "kelvo", "pw"});
  Database db;
  std::string log;
  auto missing = Init(db, log);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().IsDriverMissing()) << missing.error().message;
  EXPECT_THAT(missing.error().message,
              HasSubstr("（ODBC驱动“No Such Driver”无法加载：请在 config.json 的 Deployment.OdbcDriver 中写上本机已安装的驱动名）"));
  EXPECT_THAT(log, HasSubstr("打开数据源数据库错误, the error is " + missing.error().message));

  // A server that is down is no driver fault.
  WriteSettings(test::FreeLoopbackPort(), "ShopDB", "kelvo", "pw");
  auto down = Init(db, log);
  ASSERT_FALSE(down);
  EXPECT_FALSE(down.error().IsDriverMissing()) << down.error().message;
}

TEST_F(InitDbTest, BrokenConnectionIsReplacedAfterTheServerRestarts) {
  // Port 0 leaves the choice to the emulator, which prints it after "listening on ", 13 characters
  // long, hence substr(13). The database file path is the same on each start, so tables survive
  // the restart. Without that line the port is returned as 0.
  auto start = [&](int port) {
    auto emulator = std::make_unique<ChildProcess>(
        test::EmulatorBinary(),
        std::vector<std::string>{"--port", std::to_string(port), "--db", (dir_.path() / "shop.db").string(),
                                 "--database", "ShopDB", "--user", "sa", "--password", "pw"});
    auto line = emulator->WaitForLine("listening on ");
    EXPECT_TRUE(line) << emulator->Stderr();
    return std::make_pair(std::move(emulator), line ? std::stoi(line->substr(13)) : 0);
  };
  auto [first, port] = start(0);
  WriteSettings(port, "ShopDB", "sa", "pw");
  Database db;
  std::string log;
  ASSERT_TRUE(Init(db, log)) << log;
  ASSERT_TRUE(db.Exec("create table T_KEEP (F_ID int primary key)"));
  EXPECT_EQ(db.IdleConnections(), 1u);

  // Wait follows Kill so that the old process has ended before a new one asks for the same port.
  first->Kill();
  first->Wait();
  auto [second, samePort] = start(port);
  ASSERT_EQ(samePort, port);

  // The pool hands out the idle connection made before the restart, and the failure goes to the
  // caller instead of being retried. That call also drops the connection, so the next query gets a
  // new one.
  auto broken = db.QueryRows("select count(*) from T_KEEP");
  ASSERT_FALSE(broken) << "the idle connection went with the old server";
  auto later = db.QueryRows("select count(*) from T_KEEP");
  ASSERT_TRUE(later) << later.error().message;
  // A count of 0, not an error, shows that T_KEEP itself came through the restart.
  EXPECT_EQ(later->rows[0][0].integer, 0);
}

}  // namespace
}  // namespace orvik
