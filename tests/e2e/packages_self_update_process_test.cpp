// The self-update with the agent as a process: a copy of the orvik binary, offered a new build
// through its shop identity, replaces its own running file at start-up, ends with status 0,
// and the replaced file runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "fixtures/shop_database.h"
#include "rest/alert_relay.h"
#include "support/agent_folder.h"
#include "support/child_process.h"
#include "support/emulator_process.h"
#include "support/scratch_folder.h"
#include "update/file_checksum.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using test::ChildProcess;

// A file that cannot be opened reads as an empty string, so a check for some text in it fails
// instead of throwing.
std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(SelfUpdateProcess, RunningAgentReplacesItsOwnFileAndTheNewFileRuns) {
  test::ScratchFolder root;
  const fs::path agentDir = root.path() / "orvik";
  const fs::path hosted = root.path() / "hosted";
  fs::create_directories(agentDir);
  fs::create_directories(hosted);
  test::EmulatorProcess database(test::ShopDatabaseOptions());

  // The running copy differs from the offered build by a tail that the loader never reads.
  const fs::path agent = agentDir / "orvik";
  fs::copy_file(ORVIK_BINARY, agent);
  // Without these extra bytes both files would have the same checksum, and the comparison at the
  // end would hold even if nothing had been replaced.
  std::ofstream(agent, std::ios::binary | std::ios::app) << "running copy";
  // The mode starts as 0755, so the 0775 expected after the run shows that the update set it.
  fs::permissions(agent, fs::perms(0755));
  fs::copy_file(ORVIK_BINARY, hosted / "orvik-9.9.9");
  const std::string sum = FileSha256Hex(hosted / "orvik-9.9.9").value();

  // The port is picked before the peer starts, because the download URL inside identity.json has
  // to contain it.
  const int restPort = test::FreeLoopbackPort();
  const std::string rest = "http://127.0.0.1:" + std::to_string(restPort);
  nlohmann::json identity = {{"88",
                              {{"tenantCode", "T088"},
                               {"shopID", "S001"},
                               {"updateVer", "9.9.9"},
                               {"updateURL", rest + "/files/orvik-9.9.9"},
                               {"updateDate", "2020-01-01T00:00:00+08:00"},
                               {"checkSum", sum}}}};
  std::ofstream(root.path() / "identity.json") << identity.dump();
  ChildProcess restPeer(ORVIK_REST_BINARY, {"--port", std::to_string(restPort), "--identity",
                                            (root.path() / "identity.json").string(), "--files", hosted.string(),
                                            "--alerts", (root.path() / "alerts.jsonl").string()});
  // The agent asks for its identity at start-up, so the peer must be listening before it is
  // launched.
  ASSERT_TRUE(restPeer.WaitForLine("listening on ")) << restPeer.Stderr();

  // No central server is started here and the address given for it is just a placeholder port, so
  // the update has to go through without one.
  nlohmann::json config = {
      {"SyncConfig", {{"Server", "127.0.0.1:1"}, {"HTTPPort", "127.0.0.1:" + std::to_string(test::FreeLoopbackPort())}}},
      {"Deployment",
       {{"RestBaseURL", rest}, {"AlertRelayURL", rest + rest::kAlertRelayPath}, {"NoticeChatID", "notice-chat"}}}};
  test::WriteAgentFolder(agentDir, config, test::LoginOf(database));

  ChildProcess running(agent, {}, {.workingDir = agentDir, .extraEnv = {}});
  // Wait returns once the process has ended by itself; the files are examined only after that,
  // when nothing is being written any more.
  ASSERT_EQ(running.Wait(), 0) << running.Stderr();

  EXPECT_EQ(FileSha256Hex(agent).value(), sum);
  struct stat status {};
  ASSERT_EQ(stat(agent.c_str(), &status), 0);
  // The mask drops the file type bits and keeps the permission bits together with setuid, setgid
  // and sticky.
  EXPECT_EQ(status.st_mode & 07777, 0775u);
  for (const auto& entry : fs::directory_iterator(agentDir))
    EXPECT_THAT(entry.path().filename().string(), ::testing::Not(::testing::StartsWith(".orvik"))) << "staging left";

  std::string log;
  // All files of the log folder are joined, so a run that passes midnight and writes two daily
  // files is still covered.
  for (const auto& entry : fs::directory_iterator(agentDir / "synclogs")) log += Read(entry.path());
  EXPECT_THAT(log, HasSubstr("开始自动更新"));
  EXPECT_THAT(log, HasSubstr("Orvik 正在从版本：3.1.1 升级到 版本：9.9.9 之后将自动重启！"));

  // Starting the file once more shows that it is executable and complete, not just equal in
  // checksum; -h makes it print its usage and end with status 2 instead of running as an agent.
  ChildProcess replaced(agent, {"-h"}, {.workingDir = agentDir, .extraEnv = {}});
  EXPECT_EQ(replaced.Wait(), 2);
  EXPECT_THAT(replaced.Stderr(), HasSubstr("Usage of "));
}

}  // namespace
}  // namespace orvik
