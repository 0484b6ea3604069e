// Software updates with the agent as a process: a client package from the maker's list is
// downloaded and served under /file/, and an agent version offered at start is put in place of
// the running executable, after which the agent ends with status 0.
#include <openssl/evp.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "agent_shop.h"
#include "log_entries.h"
#include "rest/file_host.h"
#include "support/scratch_folder.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::StartsWith;

// The tests cover two kinds of update, each with a real agent process and files offered over HTTP.
// For a client package, the maker's list names a hosted file, and the test waits until the agent
// serves the same bytes and has stored its own address for them. For the agent itself, the fixture
// copies the executable into the shop folder and offers a small script under a given checksum. A
// matching checksum must replace the copy and end the process; a mismatch must leave both as they
// were. This helper reads in binary mode so that files compare byte for byte.
std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Writes each byte as two lowercase digits, high half first, so byte 0x4f becomes "4f" and the
// 32-byte digest becomes 64 characters.
std::string Sha256Hex(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    static constexpr char kDigits[] = "0123456789abcdef";
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 15];
  }
  return hex;
}

TEST(AgentPackages, ADownloadedClientPackageIsServedUnderFile) {
  test::AgentShop shop;
  const std::string package = "KELVO client 3.2.0\n";
  std::ofstream(shop.HostedFiles() / "KelvoClient-3.2.0.exe", std::ios::binary) << package;
  shop.Maker().SetPackages("T088", nlohmann::json::array({{{"uid", "u-client"},
                                                           {"clientUID", "kelvo-client"},
                                                           {"kind", "KELVO客户端"},
                                                           {"updateVer", "3.2.0"},
                                                           {"updateURL", shop.FileURL("KelvoClient-3.2.0.exe")},
                                                           {"updateDate", "2024-05-01T08:00:00+08:00"},
                                                           {"checkSum", ""},
                                                           {"updateMessage", "排钟改进"}}}));
  auto agent = shop.StartAgent();

  // The path is built from the package's updateVer, its kind and the file name at the end of
  // updateURL.
  const std::string served = "/file/3.2.0/KELVO客户端/KelvoClient-3.2.0.exe";
  std::string body;
  // No reply or a status other than 200 only means the package is not there yet. The body is kept
  // from the reply that ended the wait, so the comparison needs no second request.
  ASSERT_TRUE(test::WaitWhileRunning(agent, [&] {
    auto reply = shop.Get(agent, served);
    if (reply && reply->status == 200) body = reply->body;
    return reply && reply->status == 200;
  })) << shop.Log();
  EXPECT_EQ(body, package);

  auto& db = shop.ShopDb();
  std::string storedURL;
  // Polled separately, because a file that is already served does not prove that its row has been
  // written.
  ASSERT_TRUE(test::WaitWhileRunning(agent, [&] {
    auto rows = db.QueryRows("SELECT update_url FROM client_app_version WHERE kind = N'KELVO客户端' AND update_ver = '3.2.0'");
    if (rows && !rows->rows.empty()) storedURL = rows->rows[0][0].AsText();
    return !storedURL.empty();
  }));
  // The stored address has no scheme and points at the agent's own port, not at the host the
  // package came from.
  EXPECT_THAT(storedURL, StartsWith("127.0.0.1:" + std::to_string(shop.HttpPort()) + "/"));
  EXPECT_THAT(storedURL, EndsWith(served));

  httplib::Client client("127.0.0.1", shop.HttpPort());
  auto listing = client.Get("/file/3.2.0/KELVO客户端/");
  ASSERT_TRUE(listing);
  EXPECT_THAT(listing->body, ::testing::HasSubstr("KelvoClient-3.2.0.exe"));
}

constexpr const char* kNewAgent = "#!/bin/sh\necho 'orvik 3.1.2'\n";

// The agent runs from a copy of its executable in the shop folder, which the offer may replace;
// the offered file comes from a file host of its own, whose address the identity must name.
class AgentSelfUpdate : public ::testing::Test {
 protected:
  // The order matters: Bind(0) picks a free port, and only then can hostURL_ be formed, which
  // OfferWithCheckSum later puts into the identity.
  AgentSelfUpdate() {
    rest::AddFileHost(host_, hosted_.path());
    hostURL_ = "http://127.0.0.1:" + std::to_string(host_.Bind(0).value());
    host_.Start();
    std::ofstream(hosted_.path() / "orvik-3.1.2", std::ios::binary) << kNewAgent;
  }
  ~AgentSelfUpdate() override { host_.Stop(); }

  // Must run before Start, since shop_ and executable_ are not set until then. original_ is read
  // before the agent runs, so it holds the untouched bytes for the later comparison.
  void OfferWithCheckSum(const std::string& checkSum) {
    shop_ = std::make_unique<test::AgentShop>(test::AgentShopOptions{
        .extraSql = "",
        .identity = {{"tenantCode", "T088"},
                     {"shopID", "S001"},
                     {"updateVer", "3.1.2"},
                     {"updateURL", hostURL_ + "/files/orvik-3.1.2"},
                     {"checkSum", checkSum}}});
    executable_ = shop_->AgentDir() / "orvik";
    fs::copy_file(ORVIK_BINARY, executable_);
    original_ = ReadFile(executable_);
  }
  // Runs the copy in the shop folder, so a replacement never touches ORVIK_BINARY itself.
  test::ChildProcess Start() const {
    return test::ChildProcess(executable_, {}, {.workingDir = shop_->AgentDir(), .extraEnv = {}});
  }

  test::ScratchFolder hosted_;
  rest::RestPeer host_{fs::path()};
  std::string hostURL_;
  std::unique_ptr<test::AgentShop> shop_;
  fs::path executable_;
  std::string original_;
};

TEST_F(AgentSelfUpdate, AMatchingOfferReplacesTheExecutableAndEndsWithStatusZero) {
  OfferWithCheckSum(Sha256Hex(kNewAgent));
  auto agent = Start();
  EXPECT_EQ(agent.Wait(std::chrono::minutes(2)), 0) << shop_->Log() << agent.Stderr();
  EXPECT_EQ(ReadFile(executable_), kNewAgent);
  // The mask keeps just the nine permission bits. 0775 lets owner and group read, write and
  // execute, and others read and execute, so the new file can be started.
  EXPECT_EQ(fs::status(executable_).permissions() & fs::perms::all, static_cast<fs::perms>(0775));
  const auto entries = test::LogEntries(shop_->Log());
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back().level, "info");
  EXPECT_EQ(entries.back().message, "Orvik 正在从版本：3.1.1 升级到 版本：3.1.2 之后将自动重启！");
  EXPECT_TRUE(shop_->Central().Calls().empty()) << "the hand-over comes before the channel opens";
}

TEST_F(AgentSelfUpdate, AMismatchingOfferLeavesTheExecutableAndTheAgentRuns) {
  // A well-formed digest of other text, so the offer fails on the comparison and not on the
  // checksum's format.
  OfferWithCheckSum(Sha256Hex("something else"));
  auto agent = Start();
  ASSERT_TRUE(shop_->WaitForLog(agent, "        ----------HTTP服务已启动 端口:")) << shop_->Log();
  EXPECT_TRUE(agent.Running());
  EXPECT_EQ(ReadFile(executable_), original_);
  // FindEntry returns -1 when nothing matches, so this requires the failed update to be logged as
  // an error although the agent carries on.
  EXPECT_NE(test::FindEntry(test::LogEntries(shop_->Log()), "error", "自动更新失败:"), -1) << shop_->Log();
}

}  // namespace
}  // namespace orvik
