// The self-update in this process: offers that are not applied, the date gate, and downloads
// that fail (a 404 page, no server, no checksum) without touching the running executable.
// Replacing a running executable is shown with the agent as a process (tests/e2e).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/chrono.h>

#include <fstream>

#include "config/settings.h"
#include "core/process_values.h"
#include "integration/migrate_fixture.h"
#include "platform/executable_aside.h"
#include "support/scratch_folder.h"
#include "update/file_checksum.h"
#include "update/replace_executable.h"
#include "update/self_update.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// These tests run the updater inside the very program it would replace. The fixture therefore
// takes the checksum of the test executable before each test and compares it afterwards, and the
// offers are made so that none of them can be applied.
class SelfUpdateTest : public test::MigrateFixture {
 protected:
  void SetUp() override {
    MigrateFixture::SetUp();
    executable_ = RunningExecutable().value();
    before_ = FileSha256Hex(executable_).value();
  }
  // Besides the unchanged checksum, no working file named ".<executable>.update-" may remain in
  // the executable's folder, whichever way the test ended its update.
  void TearDown() override {
    EXPECT_EQ(FileSha256Hex(executable_).value(), before_) << "the test's own executable was touched";
    for (const auto& entry : fs::directory_iterator(executable_.parent_path()))
      EXPECT_THAT(entry.path().filename().string(), ::testing::Not(StartsWith("." + executable_.filename().string() + ".update-")));
    MigrateFixture::TearDown();
  }
  bool LogHas(const std::string& text) const { return LogText().find(text) != std::string::npos; }
  // Writes local time with no offset. Callers append one themselves, and the due time is judged by
  // the local clock part.
  static std::string LocalTimeText(std::chrono::system_clock::time_point at) {
    return fmt::format("{:%Y-%m-%d %H:%M:%S}", fmt::localtime(std::chrono::system_clock::to_time_t(at)));
  }
  ClientAppVersion Offer(const std::string& kind, const std::string& version, const std::string& url) {
    ClientAppVersion entry;
    entry.Kind = kind;
    entry.UpdateVer = version;
    entry.UpdateURL = url;
    // 64 letters "a" have the form of a SHA-256 value but do not belong to the hosted files, so an
    // offer that gets as far as the download ends in a checksum error and not in a replaced test
    // program.
    entry.CheckSum = std::string(64, 'a');
    return entry;
  }

  fs::path executable_;
  std::string before_;
};

TEST_F(SelfUpdateTest, OffersThatAreNotDueOrNotNewDoNothing) {
  HostScript("orvik", "new build");
  // This is the right checksum for the hosted file, so in the direct calls below the version and
  // date conditions alone keep the update from being applied.
  const std::string sum = FileSha256Hex(hosted_ / "orvik").value();
  EXPECT_FALSE(UpdateSelf("", Version, FileUrl("orvik"), sum));
  EXPECT_FALSE(UpdateSelf("", "", FileUrl("orvik"), sum));
  const auto tomorrow = std::chrono::system_clock::now() + std::chrono::hours(24);
  EXPECT_FALSE(UpdateSelf(LocalTimeText(tomorrow) + "+08:00", "9.9.9", FileUrl("orvik"), sum));
  // A date that cannot be read means "not now": the update is skipped and a log line says why.
  EXPECT_FALSE(UpdateSelf("next week", "9.9.9", FileUrl("orvik"), sum));
  EXPECT_TRUE(LogHas("自动更新日期无法识别"));
  // None of the three qualifies: another kind, "orvik" in lower case (the kind is compared
  // exactly), and the right kind with the version already running.
  EXPECT_FALSE(CheckUpdateSelf({Offer("KELVO服务器", "9.9.9", FileUrl("orvik")), Offer("orvik", "9.9.9", FileUrl("orvik")),
                                Offer("Orvik", Version, FileUrl("orvik"))}));
  EXPECT_FALSE(LogHas("开始自动更新"));
  EXPECT_TRUE(inbox_.All().empty());
}

TEST_F(SelfUpdateTest, AnOfferFallingDueIsTriedAtTheFirstCheckAfterItsMoment) {
  // Formatting drops the fraction of a second, so the written date lies between one and two
  // seconds ahead. That leaves time for the first call, which must come before it.
  const auto due = std::chrono::system_clock::now() + std::chrono::seconds(2);
  const std::string date = LocalTimeText(due) + ".0000000 +05:00";  // the offset is not looked at
  EXPECT_FALSE(UpdateSelf(date, "9.9.9", FileUrl("missing"), std::string(64, 'a')));
  EXPECT_FALSE(LogHas("开始自动更新"));
  std::this_thread::sleep_until(due + std::chrono::seconds(1));
  // Still false, because the download of a missing file cannot pass the checksum. That the update
  // was tried this time shows in the alert.
  EXPECT_FALSE(UpdateSelf(date, "9.9.9", FileUrl("missing"), std::string(64, 'a')));
  EXPECT_EQ(WaitForAlert("-------更新同步程序")["content"], "-------更新同步程序，租户id：浴场 分店:S001 版本：3.1.1 ==> 9.9.9 --------");
}

TEST_F(SelfUpdateTest, A404PageFailsTheChecksumAndTheSecondOrvikEntryIsTheOneTried) {
  // The first Orvik entry has the running version and is passed over, the second is tried. The
  // third must stay untouched even though the second fails.
  EXPECT_FALSE(CheckUpdateSelf({Offer("Orvik", Version, FileUrl("same")), Offer("Orvik", "3.2.0", FileUrl("missing")),
                                Offer("Orvik", "3.3.0", FileUrl("later"))}));
  EXPECT_EQ(WaitForAlert("-------更新同步程序")["content"], "-------更新同步程序，租户id：浴场 分店:S001 版本：3.1.1 ==> 3.2.0 --------");
  auto failed = WaitForAlert("自动更新同步程序出错");
  // The error page is downloaded like a file, and it is the checksum that rejects it.
  EXPECT_THAT(failed["content"].get<std::string>(), StartsWith("自动更新同步程序出错，租户：浴场 分店:S001 错误：校验码不符："));
  EXPECT_EQ(failed["chatID"], "notice-chat");
  EXPECT_TRUE(LogHas("开始自动更新"));
  EXPECT_TRUE(LogHas(FileUrl("missing")));
  EXPECT_TRUE(LogHas("自动更新失败:"));
  EXPECT_FALSE(LogHas(FileUrl("later")));
}

TEST_F(SelfUpdateTest, DownloadAndChecksumFailuresReportAndKeepTheExecutable) {
  SetClientShortName("");  // before the start-up greeting
  auto unreachable = DoUpdate("9.9.9", "http://127.0.0.1:1/orvik", std::string(64, 'a'));
  ASSERT_FALSE(unreachable);
  EXPECT_TRUE(LogHas("下载自动更新失败:"));
  EXPECT_EQ(WaitForAlert("-------更新同步程序")["content"], "-------更新同步程序，租户id： 分店:S001 版本：3.1.1 ==> 9.9.9 --------");

  HostScript("orvik", "new build");
  auto noSum = DoUpdate("9.9.9", FileUrl("orvik"), "");
  ASSERT_FALSE(noSum);
  EXPECT_EQ(WaitForAlert("自动更新同步程序出错")["content"], "自动更新同步程序出错，租户： 分店:S001 错误：" + noSum.error().message);
  // Three alerts are expected from the two calls: a start alert for each, and one failure alert
  // from the second. Waiting for all three makes the count below reliable.
  const auto alerts = inbox_.WaitFor(3);
  EXPECT_EQ(std::count_if(alerts.begin(), alerts.end(),
                          [](const nlohmann::json& a) { return a["content"].get<std::string>().starts_with("自动更新同步程序出错"); }),
            1)
      << "a failed download sends only the start alert";
}

TEST_F(SelfUpdateTest, AnExecutableBeyondTheDownloadLimitIsNotApplied) {
  HostScript("orvik", std::string(2000, 'x'));
  // The checksum is right, so the size limit, 1000 against 2000 bytes, is the one reason left to
  // refuse the file.
  const std::string sum = FileSha256Hex(hosted_ / "orvik").value();
  Config.Deployment.MaxDownloadBytes = 1000;
  auto updated = DoUpdate("9.9.9", FileUrl("orvik"), sum);
  // Put back before the assertion, which would leave the test early on failure and carry the low
  // limit into later tests.
  Config.Deployment.MaxDownloadBytes = DeploymentSettings{}.MaxDownloadBytes;
  ASSERT_FALSE(updated);
  EXPECT_THAT(updated.error().message, HasSubstr("larger than the limit of 1000 bytes"));
  EXPECT_TRUE(LogHas("下载自动更新失败:"));
}

// Windows keeps the file of a running image: after one update "<name>.old" is the running
// program until the next start, so the next update must move the new running file elsewhere.
// A folder that cannot be removed stands in for the file in use.
TEST(ExecutableAside, ASecondUpdateBeforeARestartUsesTheNextFreeNameAndStartClearsThem) {
  test::ScratchFolder folder{test::ScratchFolder::Enter::Yes};
  const auto write = [](const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; };
  const auto read = [](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  write("orvik", "v1");
  write("new", "v2");
  // The result is an error value, so false means that the replacement worked.
  ASSERT_FALSE(ReplaceByMovingAside("orvik", "new"));
  EXPECT_EQ(read("orvik"), "v2");
  EXPECT_EQ(read("orvik.old"), "v1");

  ASSERT_TRUE(fs::remove("orvik.old"));
  // The inner folder makes "orvik.old" non-empty, and a plain remove refuses a folder that is not
  // empty.
  fs::create_directories("orvik.old/running");
  write("new", "v3");
  ASSERT_FALSE(ReplaceByMovingAside("orvik", "new"));
  EXPECT_EQ(read("orvik"), "v3");
  // "orvik.old" is taken, so the replaced v2 goes to the next name, which is numbered from 2.
  EXPECT_EQ(read("orvik.old.2"), "v2");

  write("orvik.old.10", "stale");
  write("orvik.older", "other");
  write("orvik.old.x", "other");
  RemoveMovedAsideCopies(fs::absolute("orvik"));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(".")) left.push_back(entry.path().filename().string());
  // Copies with a number after ".old." are removed, here 2 and 10, so the number may have several
  // digits. "orvik.old" cannot be removed and stays without stopping the others from being
  // cleared. "orvik.older" and "orvik.old.x" merely look similar and must survive.
  EXPECT_THAT(left, ::testing::UnorderedElementsAre("orvik", "orvik.old", "orvik.older", "orvik.old.x"));
}

TEST(FileChecksum, Sha256InHexadecimalOfEitherCase) {
  test::ScratchFolder folder{test::ScratchFolder::Enter::Yes};
  std::ofstream("abc") << "abc";
  // The published SHA-256 test value for "abc", so the result is compared with the standard and
  // not with the code's own output.
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  EXPECT_EQ(FileSha256Hex("abc").value(), abc);
  std::string upper = abc;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(CheckFileSum("abc", upper));
  // Dropping the first digit leaves 63: a sum that matches in part is refused. A missing file,
  // below, also counts as a failed check.
  EXPECT_FALSE(CheckFileSum("abc", abc.substr(1)));
  EXPECT_FALSE(CheckFileSum("abc", ""));
  EXPECT_FALSE(CheckFileSum("missing", abc));
}

}  // namespace
}  // namespace orvik
