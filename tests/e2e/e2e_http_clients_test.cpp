// The agent's local HTTP interface as clients that no one here wrote see it: curl, and headless
// Chromium rendering the log page and a /file/ listing (screenshots kept as test artefacts).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>

#include <nlohmann/json.hpp>

#include "agent_shop.h"
#include "support/scratch_folder.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

struct CommandOutput {
  // Stays -1 when the pipe cannot be opened, and is also -1 when the shell ended by a signal, so
  // it cannot be taken for an exit code.
  int status = -1;
  std::string text;  // standard output
};

// Only our own fixed arguments and loopback URLs reach the shell here.
CommandOutput RunCommand(const std::string& command) {
  CommandOutput out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buffer;
  while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) out.text.append(buffer.data(), n);
  // Called after the loop above has read to the end of the output; closing earlier could cut the
  // command off while it still writes. The result is a wait status, from which the exit code must
  // be extracted.
  const int raw = pclose(pipe);
  out.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

class AgentHttpClients : public ::testing::Test {
 protected:
  void SetUp() override {
    // Get returns once the agent answers, so the tests start against a running server. If it never
    // does, the assertion shows the log and the agent's stderr, and the test body is skipped.
    ASSERT_TRUE(shop_.Get(agent_, "/logs")) << shop_.Log() << agent_.Stderr();
    const fs::path package = shop_.AgentDir() / "file" / "3.2.0" / "KELVO服务器";
    fs::create_directories(package);
    // Each temporary stream closes with its statement, so the files are complete before a test
    // asks for them.
    std::ofstream(package / "update.inf") << "[update]\nversion=3.2.0\n";
    std::ofstream(shop_.AgentDir() / "file" / "readme.txt") << "packages of this shop";
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(shop_.HttpPort()) + path;
  }
  // "status redirect-target" of a request, the body dropped.
  std::string StatusOf(const std::string& path, const std::string& options = "") const {
    // curl does not follow redirects by itself, so a 301 shows up with its target. Without a
    // redirect the target is empty and the space remains: a plain success reads "200 ". The URL
    // stands in single quotes for the shell, so a path must not contain one.
    return RunCommand("curl -sS -o /dev/null -w '%{http_code} %{redirect_url}' " + options + " '" + Url(path) + "'").text;
  }

  // A bill settled at the till, for the status page's picture.
  test::AgentShop shop_{{.extraSql = "INSERT INTO T_CHECKOUT (F_ID, F_SHOPID, F_DATETIME, F_ISCHECKED) "
                                     "VALUES ('B9001', 'S001', GETDATE(), 0)"}};
  test::ChildProcess agent_ = shop_.StartAgent();
};

TEST_F(AgentHttpClients, CurlSeesTheRoutesAsServed) {
  // With -i the headers come before the body in the output, so one request serves for the status
  // line, the content type and the text.
  const auto page = RunCommand("curl -sS -i '" + Url("/logs") + "'");
  ASSERT_EQ(page.status, 0);
  EXPECT_THAT(page.text, StartsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_THAT(page.text, HasSubstr("Content-Type: text/plain; charset=utf-8\r\n"));
  // The blank line that ends the headers ties the greeting to the very start of the body.
  EXPECT_THAT(page.text, HasSubstr("\r\n\r\nHello Tessal软件 同步日志 版本3.1.1 \n"));
  EXPECT_THAT(page.text, HasSubstr("==========客户端版本号：3.1.1"));

  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/logs", "200 "},
      {"/logs/", "404 "},
      {"/file", "301 " + Url("/file/")},
      {"/file/missing.txt", "404 "},
      {"/elsewhere", "404 "},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(StatusOf(path), expected) << path;
  // An empty -d makes curl send a POST without content.
  EXPECT_EQ(StatusOf("/logs", "-d ''"), "200 ") << "every method reaches the log page";

  // The escapes are the UTF-8 bytes of 服务器, so this checks that an encoded request finds the
  // folder with the Chinese name and that the file arrives byte for byte.
  EXPECT_EQ(RunCommand("curl -sS '" + Url("/file/3.2.0/KELVO%E6%9C%8D%E5%8A%A1%E5%99%A8/update.inf") + "'").text,
            "[update]\nversion=3.2.0\n");
  EXPECT_THAT(RunCommand("curl -sS '" + Url("/file/") + "'").text, HasSubstr("readme.txt"));

  // The served folder is the only one: config.json lies one step above it.
  for (const std::string path : {"/file/../config.json", "/file/%2e%2e/config.json", "/file/..%2fconfig.json"}) {
    // Without --path-as-is curl would shorten /file/../config.json to /config.json before sending
    // it. The -w text puts the status on a last line of its own, which the check for 200 reads.
    const auto reply = RunCommand("curl -sS --path-as-is -w '\n%{http_code}' '" + Url(path) + "'");
    // The token is part of the agent's configuration, so finding it in a reply would mean that the
    // file's content got out.
    EXPECT_THAT(reply.text, Not(HasSubstr(test::AgentShop::kRestToken))) << path;
    EXPECT_THAT(reply.text, Not(::testing::EndsWith("\n200"))) << path;
  }
}

// Headless Chromium with a fresh profile of its own, fetching nothing but `url`; `mode` is
// --dump-dom or --screenshot=FILE. Its sandbox cannot run as root.
CommandOutput Chromium(const fs::path& profile, const std::string& mode, const std::string& url,
                       const std::string& size = "1000,700") {
  return RunCommand(std::string("chromium --headless --disable-gpu --disable-quic --no-first-run ") +
                    (geteuid() == 0 ? "--no-sandbox " : "") +
                    "--disable-background-networking --disable-component-update --disable-sync "
                    "--disable-dev-shm-usage --hide-scrollbars --window-size=" + size + " --user-data-dir='" +
                    profile.string() + "' " + mode + " '" + url + "' 2>/dev/null");
}

bool IsPng(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string head(8, '\0');
  in.read(head.data(), 8);
  // Compares the eight-byte PNG signature. A missing or shorter file leaves NULs in head and so
  // gives false.
  return head == "\x89PNG\r\n\x1a\n";
}

TEST_F(AgentHttpClients, ChromiumShowsTheLogPageAndTheFileListing) {
  ASSERT_EQ(RunCommand("command -v chromium").status, 0) << "chromium is missing: run scripts/setup";
  test::ScratchFolder profiles;

  const auto listing = Chromium(profiles.path() / "listing", "--dump-dom", Url("/file/"));
  EXPECT_THAT(listing.text, HasSubstr("readme.txt"));
  EXPECT_THAT(listing.text, HasSubstr("3.2.0"));
  const auto folder = Chromium(profiles.path() / "folder", "--dump-dom", Url("/file/3.2.0/KELVO服务器/"));
  EXPECT_THAT(folder.text, HasSubstr("update.inf"));
  EXPECT_THAT(listing.text, HasSubstr("修改时间"));
  EXPECT_THAT(listing.text, HasSubstr(">21 B<")) << "readme.txt with its size";
  const auto logs = Chromium(profiles.path() / "logs", "--dump-dom", Url("/logs"));
  EXPECT_THAT(logs.text, HasSubstr("Hello Tessal软件 同步日志 版本3.1.1"));
  EXPECT_THAT(logs.text, HasSubstr("----------HTTP服务已启动 端口:"));

  const fs::path artefacts = ORVIK_E2E_ARTEFACTS;
  fs::create_directories(artefacts);
  for (const auto& [name, path] : {std::pair{"logs-page.png", "/logs"}, std::pair{"file-listing.png", "/file/"}}) {
    fs::remove(artefacts / name);
    Chromium(profiles.path() / name, "--screenshot='" + (artefacts / name).string() + "'", Url(path));
    EXPECT_TRUE(IsPng(artefacts / name)) << artefacts / name;
  }
}

// The status page as its reader sees it, with the database up and then stopped (it answers at
// once either way, from what the jobs recorded). Screenshots of both are kept as artefacts.
class AgentStatusPage : public AgentHttpClients {
 protected:
  nlohmann::json StatusJson() {
    const auto reply = shop_.Get(agent_, "/status?format=json");
    return reply && reply->status == 200 ? nlohmann::json::parse(reply->body) : nlohmann::json();
  }
  // Polls the JSON until `done` holds for it; the last one seen.
  nlohmann::json WaitForStatus(const std::function<bool(const nlohmann::json&)>& done) {
    nlohmann::json status;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    do {
      status = StatusJson();
      if (!status.is_null() && done(status)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    } while (std::chrono::steady_clock::now() < deadline);
    return status;
  }
  // How long the page took to answer, in seconds, as curl measured it.
  double AnswerSeconds() const {
    return std::stod(RunCommand("curl -sS -o /dev/null -w '%{time_total}' '" + Url("/status") + "'").text);
  }
  std::string Screenshot(const std::string& name) {
    const fs::path artefacts = ORVIK_E2E_ARTEFACTS;
    fs::create_directories(artefacts);
    fs::remove(artefacts / name);
    Chromium(profiles_.path() / name, "--screenshot='" + (artefacts / name).string() + "'", Url("/status"), "1000,1600");
    EXPECT_TRUE(IsPng(artefacts / name)) << artefacts / name;
    return (artefacts / name).string();
  }
  test::ScratchFolder profiles_;
};

bool HasReason(const nlohmann::json& status, const std::string& start) {
  for (const auto& reason : status["verdict"].value("reasons", nlohmann::json::array())) {
    if (reason.get<std::string>().starts_with(start)) return true;
  }
  return false;
}

TEST_F(AgentStatusPage, ChromiumShowsTheVerdictWithTheDatabaseUpAndStopped) {
  ASSERT_EQ(RunCommand("command -v chromium").status, 0) << "chromium is missing: run scripts/setup";
  auto status = WaitForStatus([](const nlohmann::json& s) {
    return s["database"]["ok"] == true && s["verdict"]["state"] == "正常" &&
           s["hours"].back()["billsUploaded"] == 1;
  });
  ASSERT_EQ(status["verdict"]["state"], "正常") << status.dump(2) << shop_.Log();
  ASSERT_EQ(status["hours"].back()["billsUploaded"], 1) << status["hours"].back();
  const auto up = Chromium(profiles_.path() / "up", "--dump-dom", Url("/status"));
  EXPECT_THAT(up.text, HasSubstr("<div class=\"state\">正常</div>"));
  EXPECT_THAT(up.text, HasSubstr("Orvik 3.1.1 状态"));
  EXPECT_THAT(up.text, HasSubstr("T_ROOM"));
  EXPECT_THAT(up.text, HasSubstr("账单上传"));
  EXPECT_THAT(up.text, HasSubstr("<svg"));
  EXPECT_THAT(up.text, HasSubstr("上传账单：1</title>"));
  EXPECT_THAT(up.text, Not(HasSubstr(test::AgentShop::kRestToken)));
  std::cout << "screenshot, database up: " << Screenshot("status-database-up.png") << "\n";

  // A database that hangs instead of refusing: every statement of the agent waits on it.
  const pid_t database = shop_.Database().Pid();
  ASSERT_EQ(kill(database, SIGSTOP), 0);
  struct Resume {
    pid_t pid;
    ~Resume() { kill(pid, SIGCONT); }
  } resume{database};
  double slowest = 0;
  status = WaitForStatus([&](const nlohmann::json& s) {
    slowest = std::max(slowest, AnswerSeconds());
    return HasReason(s, "数据库无响应");
  });
  ASSERT_TRUE(HasReason(status, "数据库无响应")) << status.dump(2);
  EXPECT_EQ(status["verdict"]["state"], "需要处理");
  const auto stopped = Chromium(profiles_.path() / "stopped", "--dump-dom", Url("/status"));
  EXPECT_THAT(stopped.text, HasSubstr("<div class=\"state\">需要处理</div>"));
  EXPECT_THAT(stopped.text, HasSubstr("<li>数据库无响应：读取已等待"));
  EXPECT_THAT(stopped.text, HasSubstr("<svg"));
  std::cout << "screenshot, database stopped: " << Screenshot("status-database-stopped.png") << "\n";
  std::cout << "slowest /status answer with the database stopped: " << slowest << " s\n";
}

// The status page as a tool reads it: the shop, the channel, every catalogue table with its last
// transfer, the upload backlogs, the package check; no secret.
TEST_F(AgentHttpClients, StatusJsonTellsHowTheAgentIsDoing) {
  nlohmann::json status;
  std::string body;
  const auto roomDownloaded = [&] {
    for (const auto& table : status.value("tables", nlohmann::json::array())) {
      if (table.value("name", "") == "T_ROOM" && table["lastDownload"].is_object()) return true;
    }
    return false;
  };
  // The first runs of the jobs fill it in; a missing run fails here after a minute.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  do {
    const auto reply = shop_.Get(agent_, "/status?format=json");
    ASSERT_TRUE(reply) << shop_.Log();
    ASSERT_EQ(reply->status, 200);
    EXPECT_EQ(reply->get_header_value("Content-Type"), "application/json");
    body = reply->body;
    status = nlohmann::json::parse(body);
    if (roomDownloaded() && status["packages"].contains("lastCheck") &&
        status["jobs"]["baseTable"].contains("lastSuccess")) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  } while (std::chrono::steady_clock::now() < deadline);

  EXPECT_EQ(status["version"], "3.1.1");
  EXPECT_EQ(status["tenant"], "T088");
  EXPECT_EQ(status["shop"], "S001");
  EXPECT_EQ(status["shortName"], "Lotus");
  EXPECT_GE(status["uptimeSeconds"].get<int64_t>(), 0);
  EXPECT_EQ(status["database"]["ok"], true);
  EXPECT_THAT(status["central"]["state"].get<std::string>(),
              ::testing::AnyOf("IDLE", "CONNECTING", "READY", "TRANSIENT_FAILURE"));
  EXPECT_EQ(status["settings"]["REST服务"], shop_.RestBaseURL());
  EXPECT_EQ(status["settings"]["令牌"], "已设置");
  ASSERT_TRUE(roomDownloaded()) << body;
  for (const auto& table : status["tables"]) {
    EXPECT_TRUE(table["version"].is_number_integer()) << table;
    if (table["name"] == "T_ROOM") {
      EXPECT_EQ(table["direction"], "download");
      EXPECT_EQ(table["lastDownload"]["ok"], true) << table;
      EXPECT_FALSE(table["lastDownload"]["at"].get<std::string>().empty());
    }
  }
  for (const char* backlog : {"bills", "operationLog"}) {
    EXPECT_TRUE(status[backlog]["waiting"].is_number_integer()) << backlog << ": " << status[backlog];
    EXPECT_TRUE(status[backlog]["claimed"].is_number_integer()) << backlog << ": " << status[backlog];
  }
  EXPECT_EQ(status["packages"]["lastCheck"]["ok"], true) << status["packages"];
  EXPECT_TRUE(status["jobErrors"].is_object());
  // Beside the fields above, for machines too: the verdict and what the page draws.
  EXPECT_THAT(status["verdict"]["state"].get<std::string>(), ::testing::AnyOf("正常", "需要处理"));
  EXPECT_TRUE(status["verdict"]["reasons"].is_array());
  EXPECT_TRUE(status["jobs"]["baseTable"].contains("lastSuccess")) << status["jobs"];
  EXPECT_EQ(status["hours"].size(), 24u);
  EXPECT_GT(status["disk"]["freeBytes"].get<int64_t>(), 0);
  EXPECT_TRUE(status["schema"].is_object()) << status["schema"];
  EXPECT_TRUE(status["database"]["at"].is_string()) << status["database"];
  EXPECT_THAT(body, Not(HasSubstr(test::AgentShop::kRestToken)));
  EXPECT_THAT(body, Not(HasSubstr(test::AgentShop::kAlertChat)));
}

}  // namespace
}  // namespace orvik
