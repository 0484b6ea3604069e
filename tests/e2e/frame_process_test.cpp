// The agent as a process in a shop folder beside the shop database and the maker's service:
// its log file, its HTTP interface, the shop identity, and the fatal stops of start-up.
#include <httplib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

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
using ::testing::StartsWith;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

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
    process_ = std::make_unique<ChildProcess>(
        ORVIK_REST_BINARY, std::vector<std::string>{"--port", "0", "--identity", (dir_.path() / "identity.json").string()});
    auto line = process_->WaitForLine("listening on ");
    if (!line) throw std::runtime_error("the REST peer did not start: " + process_->Stderr());
    port_ = std::stoi(line->substr(std::string("listening on ").size()));
  }
  std::string BaseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  ScratchFolder dir_;
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
};

// The central server the agent greets at start-up; it answers in this test process.
const central::CentralServer& Central() {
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
  ScratchFolder root;
  fs::path agentDir = root.path() / "orvik";
  int port = FreeLoopbackPort();

  ShopFolder(const EmulatorProcess& database, const RestService& rest) : ShopFolder(LoginOf(database), rest) {}
  ShopFolder(const test::ShopDatabaseLogin& database, const RestService& rest) {
    WriteAgentFolder(agentDir,
                     {{"SyncConfig",
                       {{"Server", "127.0.0.1:" + std::to_string(Central().Port())},
                        {"HTTPPort", "127.0.0.1:" + std::to_string(port)}}},
                      {"Key", {{"Pem", test::GetTestCerts().ca}}},
                      {"Deployment", {{"RestBaseURL", rest.BaseURL()}}}},
                     database);
  }

  ChildProcess Start() const {
    return ChildProcess(ORVIK_BINARY, {}, {.workingDir = agentDir, .extraEnv = {}});
  }

  std::string Log() const { return ReadFile(agentDir / "synclogs" / TodayLogName()); }

  // Waits until the agent answers on its port (start-up is not instantaneous).
  httplib::Result Get(const std::string& path) const {
    httplib::Client client("127.0.0.1", port);
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (auto res = client.Get(path)) return res;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return client.Get(path);
  }
};

// One shop database and one service for the cases that start normally.
class AgentProcess : public ::testing::Test {
 protected:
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
  std::regex firstLine(
      R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d{4}\tinfo\t[^\t/]+/[^\t/]+:\d+\t==========客户端版本号：3\.1\.1\n)");
  EXPECT_TRUE(std::regex_search(log, firstLine)) << log;
  EXPECT_THAT(log, HasSubstr("\t        ----------HTTP服务已启动 端口:127.0.0.1:" + std::to_string(shop.port) + "\n"));
  EXPECT_THAT(log, HasSubstr("\t==========租户：T088  店号：S001==========\n"));
  EXPECT_THAT(log, HasSubstr("数据库连接信息:server=127.0.0.1;user id=sa;password=******;database=KPLNSDBLocal;"));
  EXPECT_THAT(log, ::testing::Not(HasSubstr(database_->options().password)));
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
  ASSERT_TRUE(shop.Get("/logs"));

  auto second = shop.Start();
  auto status = second.Wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 1);
  EXPECT_TRUE(first.Running());
  std::string log = shop.Log();
  EXPECT_THAT(log, HasSubstr("\tfatal\t"));
  EXPECT_THAT(log, HasSubstr("程序已经在本机运行，请勿重复运行！"));
}

TEST_F(AgentProcess, BadCommandLineEndsWithStatusTwo) {
  ShopFolder shop(*database_, *rest_);
  for (const char* arg : {"-h", "-nonsense"}) {
    ChildProcess agent(ORVIK_BINARY, {arg}, {.workingDir = shop.agentDir, .extraEnv = {}});
    EXPECT_EQ(agent.Wait(), 2) << arg;
    EXPECT_THAT(agent.Stderr(), HasSubstr("isDebug"));
  }
}

TEST_F(AgentProcess, FillsMissingKeyColumnsOfTheCatalogue) {
  EmulatorProcess database(test::ShopDatabaseOptions());
  ShopFolder shop(database, *rest_);
  auto agent = shop.Start();
  ASSERT_TRUE(shop.Get("/logs")) << agent.Stderr();
  // T_AREA comes without key information in the fixture.
  bool filled = false;
  for (const auto& line : database.TraceLines())
    filled |= line.find("update T_SYN_BASETABLE set Key_Col_Name = 'F_ID', Key_Col_Type = 'int' where F_TABLENAME "
                        "= 'T_AREA'") != std::string::npos;
  EXPECT_TRUE(filled);
}

// Start-up stops that end the process with status 1 and one fatal entry.
void ExpectFatalStop(const ShopFolder& shop, const std::string& text) {
  auto agent = shop.Start();
  EXPECT_EQ(agent.Wait(), 1);
  std::string log = shop.Log();
  EXPECT_THAT(log, HasSubstr("\tfatal\t" ));
  EXPECT_THAT(log, HasSubstr(text)) << log;
}

TEST_F(AgentProcess, DatabaseDownOrLoginRefusedIsFatal) {
  ExpectFatalStop(ShopFolder(test::ShopDatabaseLogin{FreeLoopbackPort(), "KPLNSDBLocal", "sa", "nobody-listens"}, *rest_), "\t连接不到本地数据库服务器: ");
  ShopFolder wrongLogin(*database_, *rest_);
  WriteSystemIni(wrongLogin.agentDir, {database_->port(), "KPLNSDBLocal", "sa", "not-the-password"});
  ExpectFatalStop(wrongLogin, "\t连接不到本地数据库服务器: ");
}

TEST_F(AgentProcess, MissingTenantOrIdentityIsFatal) {
  EmulatorProcess noTenant(test::ShopDatabaseOptions("DELETE FROM T_SYSTEM WHERE F_ID = 'TenantID'"));
  ExpectFatalStop(ShopFolder(noTenant, *rest_), "\t取不到数据库中租户号信息！");
  EmulatorProcess unknownTenant(test::ShopDatabaseOptions("UPDATE T_SYSTEM SET F_VALUE = '99' WHERE F_ID = 'TenantID'"));
  ExpectFatalStop(ShopFolder(unknownTenant, *rest_), "\t取不到店铺身份信息！");
}

}  // namespace
}  // namespace orvik
