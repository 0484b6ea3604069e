// The agent as a process in a shop folder beside the shop database and the maker's service:
// its log file, its HTTP interface, the shop identity, and the fatal stops of start-up.
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "central_server.h"
#include "fixtures/shop_database.h"
#include "support/agent_folder.h"
#include "support/child_process.h"
#include "support/scratch_folder.h"
#include "support/test_certs.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;
using test::ChildProcess;
using test::EmulatorProcess;
using test::FreeLoopbackPort;
using test::ScratchFolder;
using test::LoginOf;
using test::WriteAgentFolder;
using test::WriteSystemIni;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// A file that cannot be opened reads as an empty string, so a missing log shows up as a failed
// expectation and not as an exception.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The name carries the local date as four digits of year, then two each of month and day. The test
// must therefore share the agent's time zone. With 15 characters and the terminator it fits the
// buffer.
std::string TodayLogName() {
  std::time_t now = std::time(nullptr);
  char buf[32];
  std::strftime(buf, sizeof buf, "log%Y%m%d.log", std::localtime(&now));
  return buf;
}

// The maker's service with the identity of tenant 88, the tenant of the shop database fixture.
class RestService {
 public:
  RestService() {
    std::ofstream(dir_.path() / "identity.json")
        << R"({"88": {"tenantCode": "T088", "shopID": "S001", "updateVer": "3.1.1", "updateURL": "", "checkSum": ""}})";
    // Port 0 lets the service choose a free port; the constructor returns only once the service
    // has reported it, so BaseURL is usable straight away.
    process_ = std::make_unique<ChildProcess>(
        ORVIK_REST_BINARY, std::vector<std::string>{"--port", "0", "--identity", (dir_.path() / "identity.json").string()});
    auto line = process_->WaitForLine("listening on ");
    if (!line) throw std::runtime_error("the REST peer did not start: " + process_->Stderr());
    port_ = std::stoi(line->substr(std::string("listening on ").size()));
  }
  std::string BaseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  // Declared before process_, so it is destroyed after it and the folder with identity.json
  // outlasts the process object.
  ScratchFolder dir_;
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
};

// The central server the agent greets at start-up; it answers in this test process.
const central::CentralServer& Central() {
  // Started at the first call and shared from then on, so its port is the same in each config.json
  // and in the expectations that quote it.
  static const auto server = [] {
    central::CentralOptions options;
    options.certFile = test::GetTestCerts().syncCert;
    options.keyFile = test::GetTestCerts().syncKey;
    return std::move(central::CentralServer::Start(options).value());
  }();
  return *server;
}

// The shop folder: the agent's own folder inside it with config.json (a free HTTP port, the
// maker's service), and KELVO's System.ini one folder up naming the shop database.
struct ShopFolder {
  // Goes into the config.json that WriteConfig writes, as a recognisable value that tests can
  // search for in console, log and check output, where it must not appear.
  static constexpr const char* kToken = "token-never-shown";
  // Has to stay the first data member: the initialiser of agentDir reads its path.
  ScratchFolder root;
  fs::path agentDir = root.path() / "orvik";
  int port = FreeLoopbackPort();
  std::string restURL;
  test::ShopDatabaseLogin login;

  ShopFolder(const EmulatorProcess& database, const RestService& rest) : ShopFolder(LoginOf(database), rest) {}
  ShopFolder(const test::ShopDatabaseLogin& database, const RestService& rest)
      : restURL(rest.BaseURL()), login(database) {
    WriteConfig();
  }

  // config.json naming this folder's port, the central server, the test CA, the maker's
  // service and a token, with `extra` keys on top; System.ini above it.
  void WriteConfig(const std::string& httpAddress = "", const std::string& pem = "",
                   const nlohmann::json& extra = nlohmann::json::object()) const {
    // An empty httpAddress or pem means the working default, so a case passes only the value it
    // wants to spoil.
    nlohmann::json config = {
        {"SyncConfig",
         {{"Server", "127.0.0.1:" + std::to_string(Central().Port())},
          {"HTTPPort", httpAddress.empty() ? "127.0.0.1:" + std::to_string(port) : httpAddress}}},
        {"Key", {{"Pem", pem.empty() ? test::GetTestCerts().ca : pem}}},
        {"Deployment", {{"RestBaseURL", restURL}, {"RestToken", kToken}}}};
    // Replaces whole top-level keys and does not merge inside them: an `extra` holding SyncConfig
    // would drop both Server and HTTPPort.
    config.update(extra);
    WriteAgentFolder(agentDir, config, login);
  }

  ChildProcess Start(const std::vector<std::string>& args = {}) const {
    // The agent finds its shop through the working directory; nothing on the command line names
    // the folder.
    return ChildProcess(ORVIK_BINARY, args, {.workingDir = agentDir, .extraEnv = {}});
  }

  std::string Log() const { return ReadFile(agentDir / "synclogs" / TodayLogName()); }

  // Waits until the agent answers on its port (start-up is not instantaneous).
  httplib::Result Get(const std::string& path) const {
    httplib::Client client("127.0.0.1", port);
    // Tries 100 times with 100 ms between, so about 10 seconds plus the time of the requests. Any
    // HTTP reply ends the loop, a 404 included.
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (auto res = client.Get(path)) return res;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // One last try, whose error goes back to the caller to assert on.
    return client.Get(path);
  }
};

// One shop database and one service for the cases that start normally.
class AgentProcess : public ::testing::Test {
 protected:
  // Shared by the suite to save starting the peers for each case. Cases that need a changed
  // database or a trace of their own start a separate emulator.
  static void SetUpTestSuite() {
    database_ = new EmulatorProcess(test::ShopDatabaseOptions());
    rest_ = new RestService();
  }
  static void TearDownTestSuite() {
    delete rest_;
    delete database_;
  }
  static EmulatorProcess* database_;
  static RestService* rest_;
};
EmulatorProcess* AgentProcess::database_ = nullptr;
RestService* AgentProcess::rest_ = nullptr;

TEST_F(AgentProcess, WritesTheDaysLogAndServesLogsAndFiles) {
  ShopFolder shop(*database_, *rest_);
  auto agent = shop.Start();
  auto page = shop.Get("/logs");
  ASSERT_TRUE(page) << agent.Stderr();
  EXPECT_EQ(page->status, 200);
  EXPECT_THAT(page->body, StartsWith("Hello Tessal软件 同步日志 版本3.1.1 \n"));
  EXPECT_THAT(page->body, HasSubstr("==========客户端版本号：3.1.1"));

  std::string log = ReadFile(shop.agentDir / "synclogs" / TodayLogName());
  // Fixes the layout of an entry: local time with milliseconds and zone offset, level,
  // folder/file:line, then the message, with tabs between them.
  std::regex firstLine(
      R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d{4}\tinfo\t[^\t/]+/[^\t/]+:\d+\t==========客户端版本号：3\.1\.1\n)");
  EXPECT_TRUE(std::regex_search(log, firstLine)) << log;
  EXPECT_THAT(log, HasSubstr("\t        ----------HTTP服务已启动 端口:127.0.0.1:" + std::to_string(shop.port) + "\n"));
  EXPECT_THAT(log, HasSubstr("\t==========租户：T088  店号：S001==========\n"));
  EXPECT_THAT(log, HasSubstr("数据库连接信息:server=127.0.0.1;user id=sa;password=******;database=KPLNSDBLocal;"));
  EXPECT_THAT(log, ::testing::Not(HasSubstr(database_->options().password)));
  // Has to come before create_directories below, which would make the folder itself and hide that
  // the agent had not.
  EXPECT_TRUE(fs::is_directory(shop.agentDir / "file")) << "the served-files folder is made at start";

  fs::create_directories(shop.agentDir / "file");
  std::ofstream(shop.agentDir / "file" / "hello.txt") << "package";
  auto file = shop.Get("/file/hello.txt");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->status, 200);
  EXPECT_EQ(file->body, "package");
  auto listing = shop.Get("/file/");
  ASSERT_TRUE(listing);
  EXPECT_THAT(listing->body, HasSubstr("hello.txt"));
  EXPECT_EQ(shop.Get("/elsewhere")->status, 404);
}

TEST_F(AgentProcess, SecondInstanceOnTheSamePortEndsWithStatusOne) {
  ShopFolder shop(*database_, *rest_);
  auto first = shop.Start();
  // Waits until the first instance holds the port; otherwise the second could win it and the roles
  // would be swapped.
  ASSERT_TRUE(shop.Get("/logs"));

  auto second = shop.Start();
  auto status = second.Wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 1);
  EXPECT_TRUE(first.Running());
  // Both instances run in the same folder, so the second one's fatal entry is found in the log
  // they share.
  std::string log = shop.Log();
  EXPECT_THAT(log, HasSubstr("\tfatal\t"));
  EXPECT_THAT(log, HasSubstr("程序已经在本机运行，请勿重复运行！"));
  EXPECT_THAT(second.Stderr(), HasSubstr("程序已经在本机运行，请勿重复运行！listen tcp 127.0.0.1:"));
}

TEST_F(AgentProcess, BadCommandLineEndsWithStatusTwo) {
  ShopFolder shop(*database_, *rest_);
  // Asking for help ends with status 2 just as an unknown flag does, and both name the isDebug
  // flag on standard error.
  for (const char* arg : {"-h", "-nonsense"}) {
    ChildProcess agent(ORVIK_BINARY, {arg}, {.workingDir = shop.agentDir, .extraEnv = {}});
    EXPECT_EQ(agent.Wait(), 2) << arg;
    EXPECT_THAT(agent.Stderr(), HasSubstr("isDebug"));
  }
}

TEST_F(AgentProcess, FillsMissingKeyColumnsOfTheCatalogue) {
  // A database of its own: in the shared one an earlier start may have filled the columns already,
  // and its trace mixes the statements of several cases.
  EmulatorProcess database(test::ShopDatabaseOptions());
  ShopFolder shop(database, *rest_);
  auto agent = shop.Start();
  ASSERT_TRUE(shop.Get("/logs")) << agent.Stderr();
  // T_AREA comes without key information in the fixture.
  bool filled = false;
  // The trace is read as soon as /logs answers, so this also requires that the update is sent
  // before the agent begins to serve.
  for (const auto& line : database.TraceLines())
    filled |= line.find("update T_SYN_BASETABLE set Key_Col_Name = 'F_ID', Key_Col_Type = 'int' where F_TABLENAME "
                        "= 'T_AREA'") != std::string::npos;
  EXPECT_TRUE(filled);
}

// Start-up stops that end the process with status 1 and one fatal entry.
void ExpectFatalStop(const ShopFolder& shop, const std::string& text) {
  // The log is read only after the process has ended, when its fatal entry must be there. Callers
  // pass a folder in which no agent has run yet, so the entry can only come from this start.
  auto agent = shop.Start();
  EXPECT_EQ(agent.Wait(), 1);
  std::string log = shop.Log();
  EXPECT_THAT(log, HasSubstr("\tfatal\t" ));
  EXPECT_THAT(log, HasSubstr(text)) << log;
}

TEST_F(AgentProcess, DatabaseDownOrLoginRefusedIsFatal) {
  // The temporary folder lives until the call returns, which keeps it on disk while the agent
  // runs. Nothing is expected to listen on the free port.
  ExpectFatalStop(ShopFolder(test::ShopDatabaseLogin{FreeLoopbackPort(), "KPLNSDBLocal", "sa", "nobody-listens"}, *rest_), "\t连接不到本地数据库服务器: ");
  ShopFolder wrongLogin(*database_, *rest_);
  // Overwrites only the login; config.json stays as the constructor wrote it, so the refused login
  // is the one difference from a good shop.
  WriteSystemIni(wrongLogin.agentDir, {database_->port(), "KPLNSDBLocal", "sa", "not-the-password"});
  ExpectFatalStop(wrongLogin, "\t连接不到本地数据库服务器: ");
}

TEST_F(AgentProcess, MissingTenantOrIdentityIsFatal) {
  EmulatorProcess noTenant(test::ShopDatabaseOptions("DELETE FROM T_SYSTEM WHERE F_ID = 'TenantID'"));
  ExpectFatalStop(ShopFolder(noTenant, *rest_), "\t取不到数据库中租户号信息！");
  // The tenant number can be read here, but the service's identity file knows only 88, so start-up
  // gets one step further than in the case above.
  EmulatorProcess unknownTenant(test::ShopDatabaseOptions("UPDATE T_SYSTEM SET F_VALUE = '99' WHERE F_ID = 'TenantID'"));
  ExpectFatalStop(ShopFolder(unknownTenant, *rest_), "\t取不到店铺身份信息！");
}

// A failed start says why on standard error in the words of its fatal entry, and names what to
// fix; neither the console nor the log carries stack frames for such expected failures.
TEST_F(AgentProcess, FailedStartsSayWhyOnTheConsole) {
  httplib::Server otherProgram;
  const int heldPort = otherProgram.bind_to_any_port("127.0.0.1");
  ASSERT_GT(heldPort, 0);
  std::thread holding([&] { otherProgram.listen_after_bind(); });
  ScratchFolder keys;
  std::ofstream(keys.path() / "server.pem") << "not a certificate\n";
  const std::string notPem = (keys.path() / "server.pem").string();
  const std::string deadRest = "http://127.0.0.1:" + std::to_string(FreeLoopbackPort());

  struct Case {
    const char* name;
    std::function<void(ShopFolder&)> arrange;
    std::string text;
  };
  const Case cases[] = {
      {"HTTPPort without a colon", [](ShopFolder& shop) { shop.WriteConfig("1357"); },
       "本地HTTP地址无效，请把 config.json 的 SyncConfig.HTTPPort 写成 \":端口\" 或 \"主机:端口\"（例如 \":1357\"）: "
       "address 1357: missing port in address\n"},
      {"port held by another program",
       [&](ShopFolder& shop) { shop.WriteConfig("127.0.0.1:" + std::to_string(heldPort)); },
       "本地HTTP端口 127.0.0.1:" + std::to_string(heldPort) + " 无法使用（可能被其他程序占用）"},
      {"maker's service down",
       [&](ShopFolder& shop) {
         shop.restURL = deadRest;
         shop.WriteConfig();
       },
       "取不到店铺身份信息！GET " + deadRest + "/api/v1/shop-identity?tenantID=88: Couldn't connect to server\n"},
      {"certificate file without a certificate", [&](ShopFolder& shop) { shop.WriteConfig("", notPem); },
       "加载证书失败 credentials: failed to append certificates: no PEM certificate in " + notPem + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShopFolder shop(*database_, *rest_);
    c.arrange(shop);
    auto agent = shop.Start();
    EXPECT_EQ(agent.Wait(), 1);
    const std::string console = agent.Stderr();
    const std::string log = shop.Log();
    EXPECT_THAT(console, HasSubstr(c.text));
    EXPECT_THAT(log, HasSubstr("\tfatal\t"));
    EXPECT_THAT(log, HasSubstr("\t工作目录：" + fs::canonical(shop.agentDir).string() + "\n"));
    EXPECT_THAT(log, HasSubstr("\t生效设置\t{\"中心服务器\":\"127.0.0.1:" + std::to_string(Central().Port())));
    EXPECT_THAT(log, HasSubstr("\"令牌\":\"已设置\""));
    for (const std::string& text : {console, log}) {
      EXPECT_THAT(text, Not(HasSubstr("\n\t"))) << "stack frames: " << text;
      EXPECT_THAT(text, Not(HasSubstr(ShopFolder::kToken)));
    }
  }
  // The gRPC library's own account of a failed handshake goes into the log, not to the console.
  ShopFolder untrusted(*database_, *rest_);
  untrusted.WriteConfig("", test::GetTestCerts().otherCert);
  auto refused = untrusted.Start();
  EXPECT_EQ(refused.Wait(), 1);
  EXPECT_THAT(refused.Stderr(), HasSubstr("启动同步超时或失败: "));
  EXPECT_FALSE(std::regex_search(refused.Stderr(), std::regex(R"((^|\n)[DIWE]\d{4} )"))) << refused.Stderr();
  EXPECT_THAT(untrusted.Log(), HasSubstr("\tgRPC: "));

  ShopFolder databaseDown(test::ShopDatabaseLogin{FreeLoopbackPort(), "KPLNSDBLocal", "sa", "nobody-listens"}, *rest_);
  auto agent = databaseDown.Start();
  EXPECT_EQ(agent.Wait(), 1);
  EXPECT_THAT(agent.Stderr(), HasSubstr("连接不到本地数据库服务器: "));
  EXPECT_THAT(agent.Stderr(), Not(HasSubstr("\n\t")));
  otherProgram.stop();
  holding.join();
}

// Statements of the trace from `from` on that change something.
std::vector<std::string> WritesSince(const EmulatorProcess& database, std::size_t from) {
  // Only the first word of a statement decides, in any case and after any blanks: "  UPDATE T_X"
  // is a write, "select updated" is not.
  static const std::regex kWrite(R"(^\s*(insert|update|delete|create|alter|drop|merge|truncate)\b)", std::regex::icase);
  std::vector<std::string> writes;
  const auto lines = database.TraceLines();
  // `from` is a line count taken earlier, so it is also the index of the first new line; if
  // nothing was added the result is empty.
  for (std::size_t i = from; i < lines.size(); ++i) {
    const auto statement = nlohmann::json::parse(lines[i], nullptr, false);
    // A trace line that is not a JSON object is judged as raw text and not dropped.
    const std::string sql = statement.is_object() ? statement.value("sql", "") : lines[i];
    if (std::regex_search(sql, kWrite)) writes.push_back(sql);
  }
  return writes;
}

TEST_F(AgentProcess, CheckPassesOnAGoodShopWithoutWritingOrStarting) {
  EmulatorProcess database(test::ShopDatabaseOptions());
  ShopFolder shop(database, *rest_);
  const std::size_t traced = database.TraceLines().size();
  auto check = shop.Start({"-check"});
  ASSERT_TRUE(check.WaitForLine("检查完成")) << check.Stdout() << check.Stderr();
  EXPECT_EQ(check.Wait(), 0) << check.Stdout();
  const std::string out = check.Stdout();
  const std::string where = "127.0.0.1," + std::to_string(database.port()) + ":KPLNSDBLocal";
  for (const std::string& line : std::vector<std::string>{
           "[通过] config.json：./config.json\n", "[通过] System.ini：数据库 " + where + "，登录名和密码已解密，使用的登录名 " + database.options().user + "\n",
        "[通过] 数据库：" + where + "，租户号 88\n", "[通过] 店铺身份：租户 T088 店号 S001\n",
        "[通过] 中心服务器：127.0.0.1:" + std::to_string(Central().Port()) + " 应答，简称 ",
        "[通过] HTTP端口：127.0.0.1:" + std::to_string(shop.port) + " 可用\n", "检查完成：全部通过\n"}) {
    EXPECT_THAT(out, HasSubstr(line));
  }
  EXPECT_THAT(out, Not(HasSubstr("[失败]")));
  EXPECT_THAT(out, Not(HasSubstr(ShopFolder::kToken)));
  EXPECT_THAT(out, Not(HasSubstr(database.options().password)));
  EXPECT_THAT(WritesSince(database, traced), ::testing::IsEmpty());
  EXPECT_FALSE(fs::exists(shop.agentDir / "file")) << "no start-up step ran";
}

TEST_F(AgentProcess, CheckNamesEachFailureWithWhatToFix) {
  ShopFolder shop(test::ShopDatabaseLogin{FreeLoopbackPort(), "KPLNSDBLocal", "sa", "nobody-listens"}, *rest_);
  // The misspelt key is added beside the valid SyncConfig, so the server and port settings still
  // hold and the HTTP port check can pass.
  shop.WriteConfig("", "", {{"SyncConfg", {{"Server", "x:1"}}}});
  auto check = shop.Start({"-check"});
  ASSERT_TRUE(check.WaitForLine("检查完成")) << check.Stdout() << check.Stderr();
  EXPECT_EQ(check.Wait(), 1);
  const std::string out = check.Stdout();
  EXPECT_THAT(out, HasSubstr("[失败] config.json：不认识的设置 SyncConfg  → 改正拼写"));
  EXPECT_THAT(out, HasSubstr("[通过] System.ini："));
  EXPECT_THAT(out, HasSubstr("[失败] 数据库：127.0.0.1,"));
  EXPECT_THAT(out, HasSubstr("→ 确认 SQL Server 已启动"));
  EXPECT_THAT(out, HasSubstr("[失败] 店铺身份：没有检查：需要数据库中的租户号  → 先解决数据库的问题\n"));
  EXPECT_THAT(out, HasSubstr("[失败] 中心服务器：没有检查"));
  EXPECT_THAT(out, HasSubstr("[通过] HTTP端口："));
  // The four are config.json, the database, the shop identity and the central server. The last two
  // count as failed although they were not checked.
  EXPECT_THAT(out, HasSubstr("检查完成：4 项未通过\n"));
  EXPECT_THAT(out, Not(HasSubstr("nobody-listens")));
}

TEST_F(AgentProcess, CheckNamesTheDriverSettingWhenTheDriverIsMissing) {
  ShopFolder shop(*database_, *rest_);
  shop.WriteConfig("", "",
                   {{"Deployment",
                     {{"RestBaseURL", shop.restURL}, {"RestToken", ShopFolder::kToken}, {"OdbcDriver", "No Such Driver"}}}});
  auto check = shop.Start({"-check"});
  ASSERT_TRUE(check.WaitForLine("检查完成")) << check.Stdout() << check.Stderr();
  EXPECT_EQ(check.Wait(), 1);
  const std::string out = check.Stdout();
  EXPECT_THAT(out, HasSubstr("（ODBC驱动“No Such Driver”无法加载：请在 config.json 的 Deployment.OdbcDriver 中写上本机已安装的驱动名）"));
  EXPECT_THAT(out, HasSubstr("  → 在 config.json 的 Deployment.OdbcDriver 写上本机已安装的 SQL Server ODBC 驱动名"));
}

// The self-check speaks to the console only: nothing of it reaches the agent's log, nor do the
// gRPC library's own lines reach the console. It says which login is used, and that the one in
// config.json is not.
TEST_F(AgentProcess, CheckWritesToTheConsoleOnlyAndSaysWhichLoginIsUsed) {
  EmulatorProcess database(test::ShopDatabaseOptions());
  ShopFolder shop(database, *rest_);
  // A trust file that does not hold the central server's root: the TLS handshake fails.
  shop.WriteConfig("", test::GetTestCerts().otherCert,
                   {{"DbConfig", {{"User", "kelvo"}, {"Password", "fixed-in-config"}}}});
  auto check = shop.Start({"-check"});
  ASSERT_TRUE(check.WaitForLine("检查完成")) << check.Stdout() << check.Stderr();
  EXPECT_EQ(check.Wait(), 1);
  const std::string out = check.Stdout();
  const std::string user = database.options().user;
  EXPECT_THAT(out, HasSubstr("，登录名和密码已解密，使用的登录名 " + user + "\n"));
  EXPECT_THAT(out, HasSubstr("[注意] System.ini：config.json 的 DbConfig 登录（用户名 kelvo和密码）与 System.ini 的不同，"
                             "不会被使用：使用的是 System.ini 的登录，用户名 " + user + "  → 数据库登录在 KELVO 中修改"));
  EXPECT_THAT(out, HasSubstr("[通过] 数据库："));
  EXPECT_THAT(out, HasSubstr("[失败] 中心服务器："));
  EXPECT_THAT(out, HasSubstr("检查完成：1 项未通过\n"));
  EXPECT_THAT(out, Not(HasSubstr("fixed-in-config")));
  EXPECT_THAT(out, Not(HasSubstr(database.options().password)));
  static const std::regex kLibraryLine(R"((^|\n)[DIWE]\d{4} )");
  EXPECT_FALSE(std::regex_search(check.Stderr(), kLibraryLine)) << check.Stderr();
  EXPECT_THAT(check.Stderr(), Not(HasSubstr(".cc:")));
  EXPECT_FALSE(fs::exists(shop.agentDir / "synclogs" / TodayLogName())) << shop.Log();
}

// After a syntax error in config.json every later check would test built-in settings that no one
// chose (the maker's production addresses, the built-in port): they are not checked.
TEST_F(AgentProcess, CheckAfterASyntaxErrorInConfigJsonChecksNothingElse) {
  EmulatorProcess database(test::ShopDatabaseOptions());
  ShopFolder shop(database, *rest_);
  std::ofstream(shop.agentDir / "config.json") << "{\n  \"SyncConfig\": {\"Server\": \"127.0.0.1:81\"}\n  \"Key\": {}\n}\n";
  auto check = shop.Start({"-check"});
  ASSERT_TRUE(check.WaitForLine("检查完成")) << check.Stdout() << check.Stderr();
  EXPECT_EQ(check.Wait(), 1);
  const std::string out = check.Stdout();
  EXPECT_THAT(out, HasSubstr("[失败] config.json：./config.json: json: syntax error at line 3, column 7"));
  for (const std::string name : {"System.ini", "数据库", "店铺身份", "中心服务器", "HTTP端口"}) {
    EXPECT_THAT(out, HasSubstr("[未检查] " + name + "：config.json 无法解析，否则只能用内置设置检查；改正 config.json 后再检查\n"));
  }
  EXPECT_THAT(out, HasSubstr("检查完成：1 项未通过，5 项未检查\n"));
  EXPECT_THAT(out, Not(HasSubstr("api.kelvo.cn")));
  EXPECT_THAT(out, Not(HasSubstr(":1357")));
}

}  // namespace
}  // namespace orvik
