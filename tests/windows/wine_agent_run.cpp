// The agent built for Windows, run under Wine against the Linux peers through a shop's day: its
// self-check, the two roads of a change, the local HTTP interface, client packages with Chinese
// names, a migration, a remote task and a self-update. Each step has its deadline and is printed
// with the time it took; the first failing step ends the run with status 1.
//   usage: wine_agent_run WINE ORVIK_EXE NEXT_VERSION_EXE
// WINE is the loader, ORVIK_EXE the agent, NEXT_VERSION_EXE the Windows program offered as the
// agent's next version. WINEPREFIX and the rest of the environment pass on to Wine.
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/agent_shop.h"
#include "e2e/log_entries.h"
#include "e2e/room_type_migration.h"
#include "integration/packages_rar_writer.h"
#include "rest/file_host.h"
#include "store/single_value.h"
#include "support/scratch_folder.h"
#include "update/file_checksum.h"

namespace orvik::test {
namespace {

namespace fs = std::filesystem;
using Row = nlohmann::ordered_json;

// A step's failure, with what was seen instead.
struct StepFailed {
  std::string reason;
};

void Expect(bool holds, const std::string& reason) {
  if (!holds) throw StepFailed{reason};
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& file, const std::string& content) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
}

constexpr const char* kFamiliesStarted[] = {"----------日志定时任务已开启 耗时:", "----------同步定时任务已开启 耗时:",
                                            "----------软件更新任务已开启 耗时:", "----------定时检测执行任务开启 耗时:",
                                            "        ----------HTTP服务已启动 端口:"};
constexpr const char* kTaskScript = "-- +migrate Up\nCREATE TABLE T_TASK_DONE (F_ID int);\n";
constexpr const char* kClientPackage = "KELVO client 3.2.0\n";
const std::vector<RarEntry> kBackOfficePackage = {
    {.name = "update.inf", .content = "[KELVO]\n"},
    {.name = "程序/后台管理.exe", .content = "后台 3.2.0"},
    {.name = "说明.txt", .content = "更新说明"}};

// The agent as Windows runs it: a copy of orvik.exe in the shop's agent folder, through Wine.
class WineAgent {
 public:
  WineAgent(fs::path wine, const fs::path& exe, fs::path folder)
      : wine_(std::move(wine)), folder_(std::move(folder)), exe_(folder_ / "orvik.exe") {
    fs::copy_file(exe, exe_, fs::copy_options::overwrite_existing);
  }
  std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& args = {}) const {
    std::vector<std::string> all{exe_.string()};
    all.insert(all.end(), args.begin(), args.end());
    return std::make_unique<ChildProcess>(wine_, all, ChildProcess::Options{.workingDir = folder_, .extraEnv = {}});
  }
  const fs::path& Exe() const { return exe_; }

 private:
  fs::path wine_;
  fs::path folder_;
  fs::path exe_;
};

class ShopDay {
 public:
  ShopDay(const fs::path& wine, const fs::path& exe)
      : shop_(Options()), agent_(wine, exe, shop_.AgentDir()) {
    PutRoom(128);
    WriteFile(shop_.HostedFiles() / "task.sql", kTaskScript);
    WriteFile(shop_.HostedFiles() / "KelvoClient-3.2.0.exe", kClientPackage);
    WriteRarArchive(shop_.HostedFiles() / "backoffice.rar", kBackOfficePackage);
    shop_.Maker().SetPackages("T088", nlohmann::json::array({Package("u-client", "KELVO客户端", "KelvoClient-3.2.0.exe"),
                                                            Package("u-back", "后台", "backoffice.rar")}));
    OfferRoomTypeScripts(shop_);
    shop_.Maker().QueueTask({{"uid", "task-1"}, {"tenantCode", "T088"}, {"shopID", "S001"},
                             {"task", nlohmann::json{{"Type", "exec_sql"}, {"Content", shop_.FileURL("task.sql")}}.dump()},
                             {"status", 0}, {"message", ""}});
  }

  void Check() {
    auto check = agent_.Start({"-check"});
    const auto last = check->WaitForLine("检查完成", std::chrono::seconds(120));
    const auto status = check->Wait(std::chrono::seconds(60));
    // Windows ends the lines it writes with CR LF.
    Expect(status == 0 && last && last->starts_with("检查完成：全部通过"),
           "-check ended with " + (status ? std::to_string(*status) : "no exit") + ":\n" + check->Stdout() +
               check->Stderr());
  }

  void Start() {
    running_ = agent_.Start();
    for (const char* text : kFamiliesStarted)
      Expect(shop_.WaitForLog(*running_, text), std::string("no \"") + text + "\" in the log:\n" + Tail());
    Expect(shop_.Log().find("\tfatal\t") == std::string::npos, "a fatal entry:\n" + Tail());
  }

  void RoomPrice() {
    Expect(Until([&] { return Shop("select count(*) from T_ROOM where F_ID = 'R1' and F_PRICE = 128") == 1; }),
           "the first copy of T_ROOM did not arrive:\n" + Tail());
    PutRoom(148.5);
    Expect(Until([&] { return Shop("select count(*) from T_ROOM where F_ID = 'R1' and F_PRICE = 148.5") == 1; }),
           "the changed price did not arrive:\n" + Tail());
  }

  void Bill() {
    auto& db = shop_.ShopDb();
    for (const char* sql :
         {"INSERT INTO T_CHECKOUT (F_ID, F_SHOPID, F_DATETIME, F_MONEY, F_USERNAME, F_ISCHECKED) "
          "VALUES ('B1', 'S001', GETDATE(), 268, N'前台', 0)",
          "INSERT INTO T_RECEIVE (F_ID, F_SHOPID, F_CHECKOUTID, F_HANDBRANDID, F_ROOMID, F_DATETIME, F_STATE) "
          "VALUES ('RC1', 'S001', 'B1', 'H07', 'R1', GETDATE(), 1)",
          "INSERT INTO T_CHECKOUTPAYMENT (F_ID, F_CHECKOUTID, F_GATHERING, F_TYPE) VALUES ('PAY1', 'B1', 268, N'现金')"})
      Expect(db.Exec(sql).has_value(), std::string("the till could not write: ") + sql);
    Expect(Until([&] { return Shop("select F_ISCHECKED from T_CHECKOUT where F_ID = 'B1'") == 1; }),
           "the bill was not marked as sent:\n" + Tail());
    auto bills = shop_.Central().Store().Uploads().Query("T088", "S001", "SELECT F_MONEY, F_USERNAME FROM T_CHECKOUT");
    Expect(bills && bills->size() == 1 && (*bills)[0]["F_USERNAME"] == "前台",
           "the central server holds no such bill");
  }

  void LocalHttp() {
    for (const char* path : {"/logs", "/status", "/file/"}) {
      auto reply = shop_.Get(*running_, path);
      Expect(reply && reply->status == 200, std::string(path) + " did not answer 200");
    }
    Expect(shop_.Get(*running_, "/logs")->body.starts_with("Hello Tessal软件 同步日志 版本3.1.1 \n"),
           "/logs lacks its heading");
  }

  void Packages() {
    const std::vector<std::pair<std::string, std::string>> served = {
        {"/file/3.2.0/KELVO客户端/KelvoClient-3.2.0.exe", kClientPackage},
        {"/file/3.2.0/后台/程序/后台管理.exe", "后台 3.2.0"},
        {"/file/3.2.0/后台/说明.txt", "更新说明"}};
    for (const auto& [path, content] : served) {
      Expect(Until([&] {
               auto reply = shop_.Get(*running_, path);
               return reply && reply->status == 200 && reply->body == content;
             }),
             path + " is not served:\n" + Tail());
    }
    Expect(fs::exists(shop_.AgentDir() / fs::path(u8"file/3.2.0/后台/update.inf")), "the unpacked update.inf is missing");
  }

  void Migrate() {
    Expect(shop_.WaitForLog(*running_, "更新脚本记录保存成功！等待KELVO重启自动升级。"),
           "the scripts were not downloaded:\n" + Tail());
    httplib::Client client("127.0.0.1", shop_.HttpPort());
    auto migrated = client.Post("/migrate", "3.2.0", "text/plain");
    Expect(migrated && migrated->status == 200 && migrated->body == "ok\n",
           "/migrate answered " + (migrated ? std::to_string(migrated->status) + " " + migrated->body : "nothing") +
               "\n" + Tail());
    Expect(Shop("select count(*) from T_ROOMTYPE where F_NAME = N'包间'") == 1, "the script's row is missing");
    Expect(Shop("select count(*) from gorp_version where type = 'CUR' and update_ver = '3.2.0'") == 1,
           "the ledger does not stand at 3.2.0");
  }

  void RemoteTask() {
    const auto reports = shop_.Maker().WaitForReports(1, std::chrono::seconds(120));
    Expect(reports.size() == 1 && reports[0]["uid"] == "task-1" && reports[0]["status"] == 1 &&
               reports[0]["message"] == "ok",
           "the task report: " + (reports.empty() ? std::string("none") : reports[0].dump()) + "\n" + Tail());
    Expect(Shop("select count(*) from T_TASK_DONE") == 0, "the task's script made no (empty) T_TASK_DONE");
  }

 private:
  static AgentShopOptions Options() {
    // A first start, and KELVO's server package 3.2.0 already offered, as the migration needs.
    return {.extraSql = std::string("UPDATE T_SYN_BASETABLE SET SYS_CHANGE_VERSION = -1 WHERE F_ISGO = 1\n") +
                        kOfferedKelvo320,
            .deployment = {{"OdbcDriver", "FreeTDS"}}};
  }
  nlohmann::json Package(const std::string& uid, const std::string& kind, const std::string& file) const {
    return {{"uid", uid},
            {"clientUID", uid},
            {"kind", kind},
            {"updateVer", "3.2.0"},
            {"updateURL", shop_.FileURL(file)},
            {"updateDate", "2024-05-01T08:00:00+08:00"},
            {"checkSum", ""},
            {"updateMessage", ""}};
  }
  void PutRoom(double price) {
    auto put = shop_.Central().Store().Tables().PutRow(
        "T_ROOM", "R1", Row{{"F_ID", "R1"}, {"F_NAME", "大厅"}, {"F_SHOPID", "S001"}, {"F_PRICE", price}});
    Expect(put.has_value(), "the central server did not take the room");
  }
  int64_t Shop(const std::string& sql) { return QueryInt64OrZero(shop_.ShopDb(), sql).value_or(-1); }
  bool Until(const std::function<bool()>& done) { return WaitWhileRunning(*running_, done); }
  std::string Tail() const {
    const std::string log = shop_.Log();
    std::string tail = log.size() > 3000 ? log.substr(log.size() - 3000) : log;
    return tail + (running_ ? running_->Stderr() : "");
  }

  AgentShop shop_;
  WineAgent agent_;
  std::unique_ptr<ChildProcess> running_;
};

// A shop whose identity offers the next agent version: the agent puts it in place of its own
// executable and ends with status 0; the next start runs the new file.
class SelfUpdate {
 public:
  SelfUpdate(const fs::path& wine, const fs::path& exe, const fs::path& nextVersion) {
    rest::AddFileHost(host_, hosted_.path());
    const std::string hostURL = "http://127.0.0.1:" + std::to_string(host_.Bind(0).value());
    host_.Start();
    fs::copy_file(nextVersion, hosted_.path() / "orvik-3.1.2.exe");
    next_ = ReadFile(nextVersion);
    shop_ = std::make_unique<AgentShop>(AgentShopOptions{
        .extraSql = "",
        .identity = {{"tenantCode", "T088"},
                     {"shopID", "S001"},
                     {"updateVer", "3.1.2"},
                     {"updateURL", hostURL + "/files/orvik-3.1.2.exe"},
                     {"checkSum", FileSha256Hex(nextVersion).value()}},
        .shortName = "Lotus",
        .deployment = {{"OdbcDriver", "FreeTDS"}}});
    agent_.emplace(wine, exe, shop_->AgentDir());
  }
  ~SelfUpdate() { host_.Stop(); }

  void HandOver() {
    auto agent = agent_->Start();
    const auto status = agent->Wait(std::chrono::seconds(120));
    Expect(status == 0, "the agent ended with " + (status ? std::to_string(*status) : "no exit") + ":\n" +
                            shop_->Log() + agent->Stderr());
    Expect(ReadFile(agent_->Exe()) == next_, "orvik.exe is not the offered file");
    const auto entries = LogEntries(shop_->Log());
    Expect(!entries.empty() && entries.back().message == "Orvik 正在从版本：3.1.1 升级到 版本：3.1.2 之后将自动重启！",
           "the hand-over was not logged last:\n" + shop_->Log());
  }

  void NextStart() {
    auto agent = agent_->Start();
    const auto line = agent->WaitForLine("orvik 3.1.2", std::chrono::seconds(120));
    Expect(agent->Wait(std::chrono::seconds(60)) == 0 && line.has_value(),
           "the next start did not run the new file: " + agent->Stdout() + agent->Stderr());
  }

 private:
  ScratchFolder hosted_;
  rest::RestPeer host_{fs::path()};
  std::string next_;
  std::unique_ptr<AgentShop> shop_;
  std::optional<WineAgent> agent_;
};

// Runs the steps in order, each printed with its time; false at the first that fails.
bool RunSteps(const std::vector<std::pair<std::string, std::function<void()>>>& steps) {
  const auto began = std::chrono::steady_clock::now();
  auto seconds = [](auto since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
  };
  for (const auto& [name, step] : steps) {
    const auto started = std::chrono::steady_clock::now();
    try {
      step();
      std::printf("wine e2e: %-58s ok   %6.1f s\n", name.c_str(), seconds(started));
      std::fflush(stdout);
    } catch (const StepFailed& failed) {
      std::printf("wine e2e: %-58s FAILED after %.1f s: %s\n", name.c_str(), seconds(started), failed.reason.c_str());
      return false;
    }
  }
  std::printf("wine e2e: all %zu steps passed in %.1f s\n", steps.size(), seconds(began));
  return true;
}

}  // namespace
}  // namespace orvik::test

int main(int argc, char** argv) {
  using namespace orvik::test;
  if (argc != 4) {
    std::cerr << "usage: wine_agent_run WINE ORVIK_EXE NEXT_VERSION_EXE\n";
    return 2;
  }
  const std::filesystem::path wine = argv[1], exe = argv[2], nextVersion = argv[3];
  try {
    std::unique_ptr<ShopDay> day;
    std::unique_ptr<SelfUpdate> update;
    const bool passed = RunSteps({
        {"peers started, agent folder laid", [&] { day = std::make_unique<ShopDay>(wine, exe); }},
        {"-check passes", [&] { day->Check(); }},
        {"the agent starts its job families and serves", [&] { day->Start(); }},
        {"a room price changed centrally reaches the shop", [&] { day->RoomPrice(); }},
        {"a bill written at the till reaches the central server", [&] { day->Bill(); }},
        {"/logs, /status and /file/ answer", [&] { day->LocalHttp(); }},
        {"packages with Chinese names downloaded, unpacked, served", [&] { day->Packages(); }},
        {"/migrate applies the downloaded scripts", [&] { day->Migrate(); }},
        {"a remote task runs and is reported", [&] { day->RemoteTask(); }},
        {"a self-update hands over with status 0", [&] {
           day.reset();
           update = std::make_unique<SelfUpdate>(wine, exe, nextVersion);
           update->HandOver();
         }},
        {"the next start runs the new file", [&] { update->NextStart(); }},
    });
    return passed ? 0 : 1;
  } catch (const std::exception& error) {
    std::cerr << "wine e2e: " << error.what() << "\n";
    return 1;
  }
}
