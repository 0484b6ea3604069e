// Client packages end to end in one process: the package list from the REST peer, downloads
// into ./file/<version>/<kind>, RAR packages, the rows of client_app_version in the emulator,
// the alerts and the update check that a KELVO server package sets off.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <regex>
#include <sstream>

#include "config/settings.h"
#include "core/process_values.h"
#include "integration/migrate_fixture.h"
#include "integration/packages_rar_writer.h"
#include "migrate/initialization.h"
#include "net/file_download.h"
#include "rest/file_host.h"
#include "store/record.h"
#include "support/wait_until.h"
#include "update/check_file.h"
#include "update/file_checksum.h"
#include "update/down_update_files.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using test::RarEntry;

// The tests share one pattern: host the files, offer a package list, call Run, then wait.
// Downloads go on after Run returns, so a test first waits for an alert or a log line and looks at
// files and rows afterwards. A check that something did not happen needs such a wait before it, or
// it would pass simply because the work had not begun.
class PackageDownloadTest : public test::MigrateFixture {
 protected:
  void SetUp() override {
    MigrateFixture::SetUp();
    Initialization(Db);
    // Some tests below change these limits in Config and do not put all of them back. A
    // default-constructed DeploymentSettings supplies the built-in values again before each test.
    const DeploymentSettings builtIn;
    Config.Deployment.MaxDownloadBytes = builtIn.MaxDownloadBytes;
    Config.Deployment.MaxUnpackedBytes = builtIn.MaxUnpackedBytes;
    Config.Deployment.MaxArchiveEntries = builtIn.MaxArchiveEntries;
    Config.Deployment.MinFreeDiskBytes = builtIn.MinFreeDiskBytes;
  }

  // Builds one element of the package list. Kind and version matter most, since a download goes to
  // file/<version>/<kind>. The default checksum "sum" is not 64 hexadecimal digits and does not
  // stop a download, so tests that care about checksums set their own.
  nlohmann::json Entry(const std::string& kind, const std::string& version, const std::string& url) {
    return {{"uid", "uid-" + kind + version}, {"clientUID", "c-" + kind}, {"kind", kind}, {"updateVer", version},
            {"updateURL", url}, {"updateDate", nullptr}, {"checkSum", "sum"}, {"updateMessage", "说明"}};
  }
  // The parentheses matter: they turn the vector into a JSON array, where braces could wrap that
  // array in another one.
  void Offer(const std::vector<nlohmann::json>& list) { service_.SetPackages("T088", nlohmann::json(list)); }
  // The `false` is the debug switch. The debug mode test calls DownUpdateFiles itself with `true`.
  void Run() { DownUpdateFiles(Db, false, "T088", "token-1"); }
  void HostRar(const std::string& name, const std::vector<RarEntry>& entries) {
    test::WriteRarArchive(hosted_ / fs::path(name), entries);
  }

  // Rows come sorted by kind. A failed query is recorded as a test failure and gives an empty
  // list, so a test that expects no rows cannot pass because of a broken query.
  std::vector<ClientAppVersion> Rows() {
    auto rows = SelectWhere<ClientAppVersion>(Db, "", {}, "kind");
    EXPECT_TRUE(rows) << rows.error().message;
    return rows.value_or(std::vector<ClientAppVersion>{});
  }
  // Gives a copy of the first row of that kind, or nullopt, so the tests can use the result
  // directly as "there is such a row".
  std::optional<ClientAppVersion> Row(const std::string& kind) {
    for (auto& row : Rows())
      if (row.Kind == kind) return row;
    return std::nullopt;
  }
  // Looks through the whole log at each poll, so text logged earlier in the same test satisfies it
  // at once. Where a repeated message matters, use LogCount.
  bool WaitForLog(const std::string& text) {
    return test::WaitUntil([&] { return LogText().find(text) != std::string::npos; });
  }
  // Counts over one snapshot of the log. The search moves on by a single character after a hit, so
  // overlapping hits would count separately.
  size_t LogCount(const std::string& text) {
    const std::string log = LogText();
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
  }
  static std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(PackageDownloadTest, KelvoServerPackageReplacesTheStoredVersionAndSetsOffTheUpdateCheck) {
  SetOffered("3.1.0");
  OfferRange("3.1.0", "3.2.0", {}, 0);
  HostScript("setup.exe", std::string(4096, 's'));
  nlohmann::json kelvo = Entry("KELVO服务器", "3.2.0", FileUrl("setup.exe"));
  kelvo["updateDate"] = "2024-05-01T08:00:00+08:00";
  Offer({kelvo});

  Run();
  // The success alert comes after the transfer, so waiting for it makes the later look at the file
  // meaningful. The system version moves in a further step and needs its own wait.
  EXPECT_EQ(WaitForAlert("----下载升级包成功")["content"],
            "----下载升级包成功，租户：浴场T088 分店:S001 文件：file/3.2.0/KELVO服务器/setup.exe");
  ASSERT_TRUE(WaitForSystemVersion("3.2.0"));  // the update check moved the ledger to the stored version
  EXPECT_EQ(Read(fs::path(u8"file/3.2.0/KELVO服务器/setup.exe")), std::string(4096, 's'));
  ASSERT_EQ(Rows().size(), 1u);
  const ClientAppVersion row = Rows()[0];
  // Entry gave this package the uid "uid-KELVO服务器3.2.0". Finding "u1" in the single row means that
  // the row which was there before kept its key and took over the other fields.
  EXPECT_EQ(row.UID, "u1") << "the stored row is updated, not replaced";
  EXPECT_EQ(row.UpdateVer, "3.2.0");
  EXPECT_EQ(row.UpdateURL, ":1357/file/3.2.0/KELVO服务器/setup.exe");
  // The offered 2024-05-01T08:00:00+08:00 keeps its clock time in the row. StartsWith leaves open
  // what the database adds after the seconds.
  EXPECT_THAT(row.UpdateDate, StartsWith("2024-05-01 08:00:00"));
  EXPECT_EQ(row.CheckSum, "sum");
  EXPECT_EQ(row.UpdateMessage, "说明");

  const std::string log = LogText();
  EXPECT_THAT(log, HasSubstr("Downloading " + FileUrl("setup.exe") + "...\n"));
  EXPECT_THAT(log, HasSubstr("  200 OK\n"));
  EXPECT_THAT(log, HasSubstr("Download saved to ./file/3.2.0/KELVO服务器/setup.exe \n"));
  EXPECT_THAT(log, HasSubstr("下载成功回调信息触发 KELVO服务器 版本号：3.2.0"));
  EXPECT_THAT(log, HasSubstr("发现新的KELVO更新 回调通知 开始更新脚本信息"));

  // The same list again, with one new package to show that the run went through.
  HostScript("tool.zip", "zip");
  Offer({kelvo, Entry("工具", "1.0", FileUrl("tool.zip"))});
  Run();
  WaitForAlert("----下载升级包成功，租户：浴场T088 分店:S001 文件：file/1.0/工具/tool.zip");
  // The count is still the one from the first run: an entry whose version is already stored is not
  // downloaded again.
  EXPECT_EQ(LogCount("Downloading " + FileUrl("setup.exe")), 1u);
  EXPECT_EQ(Rows().size(), 2u);
}

// An entry without a version is one package of its kind like any other: it lies in the kind's
// own folder, "./file/" + "" + "/" + kind.
TEST_F(PackageDownloadTest, AnEmptyVersionIsStoredInTheKindsFolderAndAnEmptyKindIsRefused) {
  HostScript("pos.exe", "pos");
  Offer({Entry("收银端", "", FileUrl("pos.exe")), Entry("", "1", FileUrl("pos.exe"))});
  Run();
  WaitForAlert("----下载升级包成功，租户：浴场T088 分店:S001 文件：file/收银端/pos.exe");
  EXPECT_EQ(Read(fs::path(u8"file/收银端/pos.exe")), "pos");
  ASSERT_TRUE(WaitForLog("开始下载更新包时出错")) << LogText();
  EXPECT_THAT(LogText(), HasSubstr("升级包类型不能用作文件夹名："));
  ASSERT_EQ(Rows().size(), 1u);
  EXPECT_EQ(Rows()[0].UpdateVer, "");
  EXPECT_EQ(Rows()[0].UpdateURL, ":1357/file/收银端/pos.exe");

  // The row of that kind with an empty version: only the new package behind it is downloaded.
  HostScript("tool.exe", "tool");
  Offer({Entry("收银端", "", FileUrl("pos.exe")), Entry("工具", "1", FileUrl("tool.exe"))});
  Run();
  WaitForAlert("----下载升级包成功，租户：浴场T088 分店:S001 文件：file/1/工具/tool.exe");
  EXPECT_EQ(LogCount("Downloading "), 2u);
}

// A link left in a package folder (by an earlier archive, say) must not be written through
// when a download of that name comes.
TEST_F(PackageDownloadTest, DownloadsReplaceALinkOfTheirNameInsteadOfWritingThroughIt) {
  std::ofstream("victim.ini") << "keep";
  fs::create_directories(fs::path(u8"file/1/工具"));
  // A relative link target is resolved from the folder the link lies in: three levels up from
  // file/1/工具 is the scratch folder, where victim.ini is. Writing through the link would therefore
  // overwrite that file.
  fs::create_symlink("../../../victim.ini", fs::path(u8"file/1/工具/tool.exe"));
  HostScript("tool.exe", "new tool");
  Offer({Entry("工具", "1", FileUrl("tool.exe"))});
  Run();
  WaitForAlert("----下载升级包成功，租户：浴场T088 分店:S001 文件：file/1/工具/tool.exe");
  EXPECT_EQ(Read("victim.ini"), "keep");
  EXPECT_FALSE(fs::is_symlink(fs::path(u8"file/1/工具/tool.exe")));
  EXPECT_EQ(Read(fs::path(u8"file/1/工具/tool.exe")), "new tool");
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(u8"file/1/工具")), fs::directory_iterator()), 1)
      << "no partial file is left beside it";
}

TEST_F(PackageDownloadTest, ChecksumsOfSixtyFourHexDigitsAreChecked) {
  HostScript("good.exe", "good");
  HostRar("good.rar", {{"update.inf", "[KELVO]"}});
  // The entry for this file carries the checksum of good.exe, which is well formed but belongs to
  // other bytes.
  HostScript("bad.exe", "tampered");
  const std::string goodSum = FileSha256Hex(hosted_ / "good.exe").value();
  std::string upperRarSum = FileSha256Hex(hosted_ / "good.rar").value();
  // The hosted archive's checksum is offered in capitals to show that the comparison ignores case.
  // The cast to unsigned char is needed because std::toupper is undefined for negative char
  // values.
  for (char& c : upperRarSum) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  nlohmann::json good = Entry("正确", "1", FileUrl("good.exe"));
  good["checkSum"] = goodSum;
  nlohmann::json rar = Entry("压缩", "1", FileUrl("good.rar"));
  rar["checkSum"] = upperRarSum;
  nlohmann::json bad = Entry("篡改", "1", FileUrl("bad.exe"));
  bad["checkSum"] = goodSum;
  Offer({good, rar, bad});
  Run();
  WaitForAlert("----下载升级包成功，租户：浴场T088 分店:S001 文件：file/1/正确/good.exe");
  // For an archive the alert names the unpacked update.inf, with a leading slash, where a plain
  // download is named by its own file without one.
  WaitForAlert("----下载升级包成功，租户：浴场T088 分店:S001 文件：/file/1/压缩/update.inf");
  EXPECT_THAT(WaitForAlert("下载升级包出错")["content"].get<std::string>(),
              ::testing::AllOf(StartsWith("下载升级包出错，租户：浴场T088 分店:S001 错误：校验码不符："),
                               ::testing::EndsWith(" 文件：" + FileUrl("bad.exe"))));
  EXPECT_THAT(LogText(), HasSubstr("Download failed: 校验码不符："));
  EXPECT_FALSE(Row("篡改"));
  // is_empty throws for a missing path, so this also shows that the package folder was created and
  // that just the file is absent.
  EXPECT_TRUE(fs::is_empty(fs::path(u8"file/1/篡改"))) << "the tampered file is not served";
}

TEST_F(PackageDownloadTest, PackagesBeyondTheSizeLimitsFailWithTheAlertAndLeaveNothing) {
  // Each package hits a different limit: big.exe has 2000 bytes against 1000 allowed, while
  // many.rar is under 200 bytes as a file, passes the download and fails at unpacking with three
  // entries against two.
  HostScript("big.exe", std::string(2000, 'b'));
  HostRar("many.rar", {{"update.inf", "i"}, {"a.txt", "a"}, {"b.txt", "b"}});
  Config.Deployment.MaxDownloadBytes = 1000;
  Config.Deployment.MaxArchiveEntries = 2;
  Offer({Entry("大包", "1", FileUrl("big.exe")), Entry("多条目", "1", FileUrl("many.rar"))});
  Run();
  EXPECT_THAT(WaitForAlert("下载升级包出错")["content"].get<std::string>(),
              HasSubstr("错误：the file is larger than the limit of 1000 bytes 文件：" + FileUrl("big.exe")));
  EXPECT_THAT(WaitForAlert("解压升级包出错")["content"].get<std::string>(), HasSubstr("压缩包中的条目超过上限 2 个"));
  EXPECT_TRUE(fs::is_empty(fs::path(u8"file/1/大包")));
  EXPECT_FALSE(fs::exists(fs::path(u8"file/1/多条目/update.inf")));

  // The size limit goes back to its default so that the disk floor is the one thing that can stop
  // big.exe in the second run.
  Config.Deployment.MaxDownloadBytes = DeploymentSettings{}.MaxDownloadBytes;
  Config.Deployment.MinFreeDiskBytes = std::numeric_limits<int64_t>::max();
  Offer({Entry("大包", "1", FileUrl("big.exe"))});
  Run();
  // The longer text, with the reason in it, tells this alert from the size alert that the first
  // run sent for the same file.
  EXPECT_THAT(WaitForAlert("下载升级包出错，租户：浴场T088 分店:S001 错误：磁盘剩余空间不足")["content"].get<std::string>(),
              ::testing::EndsWith(FileUrl("big.exe")));
  EXPECT_TRUE(fs::is_empty(fs::path(u8"file/1/大包")));
  EXPECT_TRUE(Rows().empty());
}

TEST_F(PackageDownloadTest, RarPackagesNeedUpdateInfAndASecondAttemptSucceeds) {
  // The odd spelling of the extension is deliberate: the package must still be treated as an
  // archive and unpacked.
  HostRar("setup.RaR", {{"update.inf", "[KELVO]"}, {"bin/kelvo.exe", "exe"}});
  HostRar("front.rar", {{"front.exe", "v1"}, {"data/readme.txt", "r"}});
  Offer({Entry("后台", "3.2.0", FileUrl("setup.RaR")), Entry("前台", "3.2.0", FileUrl("front.rar"))});
  Run();
  EXPECT_EQ(WaitForAlert("----下载升级包成功")["content"],
            "----下载升级包成功，租户：浴场T088 分店:S001 文件：/file/3.2.0/后台/update.inf");
  // Without update.inf there is no path to report, so the alert gives the download URL. No row is
  // stored either, and that is why the next run tries this package again.
  EXPECT_EQ(WaitForAlert("升级包中没有update.inf文件")["content"],
            "升级包中没有update.inf文件，租户：浴场T088 分店:S001 文件：" + FileUrl("front.rar"));
  auto row = Row("后台");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->UpdateURL, ":1357//file/3.2.0/后台/update.inf");
  EXPECT_EQ(Read(fs::path(u8"file/3.2.0/后台/bin/kelvo.exe")), "exe");
  EXPECT_EQ(Read(fs::path(u8"file/3.2.0/前台/front.exe")), "v1") << "what was unpacked stays";
  EXPECT_FALSE(Row("前台"));

  // The fixed package holds the same files: they are replaced, not in the way.
  HostRar("front.rar", {{"front.exe", "v2"}, {"data/readme.txt", "r2"}, {"update.inf", "[FRONT]"}});
  // The list is the same as before. The entry 前台 has no stored row yet, so it is downloaded again
  // and now finds the new archive.
  Run();
  // The text goes as far as the kind, since the first run already sent a success alert for 后台.
  EXPECT_EQ(WaitForAlert("----下载升级包成功，租户：浴场T088 分店:S001 文件：/file/3.2.0/前台")["content"],
            "----下载升级包成功，租户：浴场T088 分店:S001 文件：/file/3.2.0/前台/update.inf");
  EXPECT_EQ(Read(fs::path(u8"file/3.2.0/前台/front.exe")), "v2");
  EXPECT_EQ(Read(fs::path(u8"file/3.2.0/前台/data/readme.txt")), "r2");
  EXPECT_TRUE(Row("前台"));
}

TEST_F(PackageDownloadTest, EncryptedAndCorruptArchivesFailWithTheAlertAndNoRow) {
  for (const char* name : {"rar4-encrypted.rar", "rar5-corrupt.rar"}) fs::copy_file(fs::path(ORVIK_RAR_FIXTURES) / name, hosted_ / name);
  Offer({Entry("加密", "1", FileUrl("rar4-encrypted.rar")), Entry("损坏", "1", FileUrl("rar5-corrupt.rar"))});
  Run();
  // Waiting for both alerts before looking at the rows keeps the check for an empty table from
  // passing too early. The two archives may finish in either order, so the loop tests what both
  // messages have in common.
  const auto alerts = WaitForAlerts("解压升级包出错", 2);
  ASSERT_EQ(alerts.size(), 2u) << "one alert for each archive";
  for (const auto& alert : alerts) {
    EXPECT_THAT(alert["content"].get<std::string>(), StartsWith("解压升级包出错，租户：浴场T088 分店:S001 错误："));
    EXPECT_EQ(alert["chatID"], "notice-chat");
  }
  EXPECT_TRUE(Rows().empty()) << "an archive that fails is not saved";
}

TEST_F(PackageDownloadTest, ServerGivenNamesNeverLeaveTheFileFolder) {
  HostScript("a.exe", "a");
  HostRar("evil.rar", {{"ok.txt", "1"}, {"../../../outside.txt", "x"}});
  HostRar("link.rar", {{"update.inf", "i"}, {"passwd", "../../../../etc/passwd", RarEntry::Type::Link}});
  // Three of the six entries have a kind or version that cannot be a folder name and are refused
  // before any download. One names its file through the URL, and two are archives that fail while
  // unpacking. That leaves one package to succeed.
  Offer({Entry("../逃逸", "1", FileUrl("a.exe")), Entry("正常", "..", FileUrl("a.exe")),
         Entry("正常", "1/../../..", FileUrl("a.exe")), Entry("名称", "1", FileUrl("a.exe") + "?name=../../../x.exe"),
         Entry("条目", "1", FileUrl("evil.rar")), Entry("链接", "1", FileUrl("link.rar"))});
  Run();
  // Of the name "../../../x.exe" the last part alone is used, so the file lands in its own package
  // folder.
  WaitForAlert("----下载升级包成功，租户：浴场T088 分店:S001 文件：file/1/名称/x.exe");
  std::vector<std::string> unpacking;
  for (const auto& alert : WaitForAlerts("解压升级包出错", 2)) unpacking.push_back(alert["content"]);
  // The archives may finish in either order, hence the unordered match.
  EXPECT_THAT(unpacking, ::testing::UnorderedElementsAre(HasSubstr("不在解压目录内：../../../outside.txt"),
                                                          HasSubstr("压缩包中含有链接或特殊文件：passwd")));
  EXPECT_TRUE(test::WaitUntil([&] { return LogCount("开始下载更新包时出错") >= 3; })) << LogText();
  EXPECT_THAT(LogText(), HasSubstr("升级包类型不能用作文件夹名：../逃逸"));
  EXPECT_THAT(LogText(), HasSubstr("升级包版本不能用作文件夹名：.."));

  std::vector<std::string> outside;
  // Sweeps the whole scratch folder for paths that do not begin with one of the four expected
  // names. The entry "../../../outside.txt", taken from file/1/条目, would land right here in the
  // scratch folder.
  for (const auto& entry : fs::recursive_directory_iterator(".")) {
    // Normalizing removes the leading "./" that the iterator puts before each path; without that
    // no prefix would match.
    const std::string path = entry.path().lexically_normal().generic_string();
    if (!path.starts_with("file") && !path.starts_with("hosted") && !path.starts_with("synclogs") &&
        !path.starts_with("db-migrate"))
      outside.push_back(path);
  }
  EXPECT_THAT(outside, ::testing::IsEmpty());
  // The sweep covers the scratch folder itself, so this looks one level above it.
  EXPECT_FALSE(fs::exists(folder_.path().parent_path() / "outside.txt"));
  // The link itself, not what it points to: a link made to a missing target is there all the same.
  EXPECT_FALSE(fs::exists(fs::symlink_status(fs::path(u8"file/1/链接/passwd"))));
  ASSERT_EQ(Rows().size(), 1u);
  EXPECT_EQ(Rows()[0].Kind, "名称");
}

TEST_F(PackageDownloadTest, FailedTransfersAlertAndListFailuresStopTheRun) {
  Offer({Entry("断开", "1", "http://127.0.0.1:1/pkg.exe"), Entry("空", "1", "")});
  Run();
  auto alert = WaitForAlert("下载升级包出错");
  EXPECT_THAT(alert["content"].get<std::string>(),
              ::testing::MatchesRegex("下载升级包出错，租户：浴场T088 分店:S001 错误：.+ 文件：http://127.0.0.1:1/pkg.exe"));
  ASSERT_TRUE(WaitForLog("下载路径为空！")) << LogText();
  EXPECT_THAT(LogText(), HasSubstr("Download failed: "));
  EXPECT_THAT(LogText(), ::testing::Not(HasSubstr("  200 OK")));
  EXPECT_TRUE(Rows().empty());

  struct Case {
    std::string body;
    std::string error;
  };
  nlohmann::json tooMany = {{"code", 0}, {"msg", ""}, {"data", nlohmann::json::array()}};
  for (size_t i = 0; i <= kMaxPackageEntries; ++i) tooMany["data"].push_back(Entry("类型" + std::to_string(i), "1", "u"));
  const Case cases[] = {{R"({"code":3,"msg":"租户不存在"})", "调用取文件版本rest失败！:租户不存在"},
                        {tooMany.dump(), "调用取文件版本rest时取数据出错:升级包列表有 1001 项，超过上限 1000 项"},
                        {"<html>", "调用取文件版本rest时取数据出错:"},
                        {R"({"code":0,"msg":"","data":{"kind":"x"}})", "调用取文件版本rest时取数据出错:"},
                        {R"({"code":0,"msg":"","data":[{"kind":1}]})", "调用取文件版本rest时取数据出错:"}};
  for (const Case& c : cases) {
    service_.SetFault(rest::kClientAppVersionPath, {std::chrono::milliseconds(0), c.body});
    auto list = CheckFile(false, "T088", "token-1");
    ASSERT_FALSE(list) << c.body;
    EXPECT_THAT(list.error().message, StartsWith(c.error)) << c.body;
  }
  Run();
  ASSERT_TRUE(WaitForLog("检测是否有更新文件出错：")) << LogText();
  Config.Deployment.RestBaseURL = "http://127.0.0.1:1";
  auto unreachable = CheckFile(false, "T088", "token-1");
  ASSERT_FALSE(unreachable);
  EXPECT_THAT(unreachable.error().message, StartsWith("调用取文件版本rest接口时取数据出错:"));
}

TEST_F(PackageDownloadTest, RunningDownloadIsNotStartedTwiceAndLogsItsProgress) {
  // A short window makes the stalled transfer below fail after about two seconds. It has to be set
  // before Run starts the download.
  SetDownloadStallWindow(std::chrono::seconds(2));
  HostScript("big.exe", std::string(300, 'b'));
  Offer({Entry("大包", "1", FileUrl("big.exe?stall=1"))});
  Run();
  ASSERT_TRUE(WaitForLog("  transferred ")) << LogText();
  // The progress line shows that the first download has begun and is now stalled. This second Run
  // must fall within the stall window to find it still going.
  Run();
  ASSERT_TRUE(WaitForLog("升级包仍在下载中，本次不再重复下载")) << LogText();
  // Waits until the stalled transfer has been given up; before that, a partial file could still be
  // there for good reason.
  EXPECT_THAT(WaitForAlert("下载升级包出错")["content"].get<std::string>(), HasSubstr(FileUrl("big.exe?stall=1")));
  // Widened again so that the short window does not apply to the last download or to later tests
  // in the process.
  SetDownloadStallWindow(std::chrono::seconds(60));
  EXPECT_FALSE(fs::exists(fs::path(u8"file/1/大包/big.exe"))) << "no partial file";
  // The stall comes after 150 to 199 of the 300 bytes, that is 50.00% to 66.33%, so the pattern
  // asks for two digits on both sides of the point.
  EXPECT_TRUE(std::regex_search(LogText(), std::regex(R"(  transferred 1[5-9]\d / 300 bytes \(\d\d\.\d\d%\)\n)")))
      << LogText();

  Offer({Entry("大包", "1", FileUrl("big.exe"))});
  Run();
  WaitForAlert("----下载升级包成功，租户：浴场T088 分店:S001 文件：file/1/大包/big.exe");
  // Two in all, the stalled attempt and this last one. The Run in between added none, and the
  // failed attempt did not block a later one.
  EXPECT_EQ(LogCount("Downloading "), 2u);
}

// An offer of hundreds of packages started as many transfers (and threads) at once, and a
// package that failed was alerted at every run.
TEST_F(PackageDownloadTest, PackagesGoOneAtATimeAndAFailureIsAlertedOnceUntilItChanges) {
  std::vector<nlohmann::json> list;
  for (int i = 0; i < 4; ++i) {
    const std::string name = "p" + std::to_string(i) + ".exe";
    HostScript(name, "pppp");
    // A second for each: transfers side by side would overlap in the log.
    list.push_back(Entry("包" + std::to_string(i), "1", FileUrl(name + "?stall=1")));
  }
  list.push_back(Entry("坏包", "1", FileUrl("p0.exe?status=500")));
  Offer(list);
  Run();
  WaitForAlerts("----下载升级包成功", 4);
  ASSERT_TRUE(test::WaitUntil([&] { return LogCount("Download failed: ") == 1; })) << LogText();
  std::string order;
  std::istringstream lines(LogText());
  for (std::string line; std::getline(lines, line);) {
    if (line.find("\tDownloading ") != std::string::npos) order += '(';
    if (line.find("\tDownload saved to ") != std::string::npos || line.find("\tDownload failed: ") != std::string::npos)
      order += ')';
  }
  EXPECT_EQ(order, "()()()()()") << LogText();

  // Each run ends with a new package after the failing one: its alert says the run is through.
  auto runWithMarker = [&](int run) {
    std::vector<nlohmann::json> offered = list;
    offered.push_back(Entry("标记", std::to_string(run), FileUrl("p0.exe")));
    Offer(offered);
    Run();
    WaitForAlert("----下载升级包成功，租户：浴场T088 分店:S001 文件：file/" + std::to_string(run) + "/标记/p0.exe");
  };
  runWithMarker(2);
  runWithMarker(3);
  list.back()["updateURL"] = FileUrl("p0.exe?status=503");
  runWithMarker(4);
  std::vector<std::string> failures;
  for (const auto& alert : inbox_.All())
    if (alert["content"].get<std::string>().starts_with("下载升级包出错")) failures.push_back(alert["content"]);
  ASSERT_EQ(failures.size(), 2u) << "three runs of the same failure, one alert; then the changed one";
  EXPECT_THAT(failures[0], HasSubstr("500"));
  EXPECT_THAT(failures[1], HasSubstr("503"));
}

TEST_F(PackageDownloadTest, DebugModeSkipsTheSelfUpdateAndAsksTheLoopbackBase) {
  rest::RestPeer loopback{fs::path()};
  // The second peer gets the same routes as the usual service and the same hosted files, so the
  // list set by Offer can be fetched from it as well.
  service_.AddRoutes(loopback);
  rest::AddFileHost(loopback, hosted_);
  // Debug mode asks this fixed address; a program already on it would answer instead.
  ASSERT_TRUE(loopback.Bind(8088)) << "port 8088 on 127.0.0.1 is taken (is the demo running?): this test needs it";
  loopback.Start();
  HostScript("pkg.exe", "p");
  const std::string url = "http://127.0.0.1:8088/files/pkg.exe";
  // The Orvik entry has a newer version and would set off a self-update outside debug mode. The
  // second entry is there to show that the run went through the list.
  Offer({Entry("Orvik", "9.9.9", "http://127.0.0.1:8088/files/orvik"), Entry("调试", "1", url)});
  // Pointing the configured base at a port without a server means that the alert below can come
  // about only through the loopback address.
  Config.Deployment.RestBaseURL = "http://127.0.0.1:1";  // the configured base is not asked

  DownUpdateFiles(Db, true, "T088", "token-1");
  WaitForAlert("----下载升级包成功，租户：浴场T088 分店:S001 文件：file/1/调试/pkg.exe");
  EXPECT_THAT(LogText(), ::testing::Not(HasSubstr("开始自动更新")));
  for (const auto& alert : inbox_.All()) EXPECT_THAT(alert["content"].get<std::string>(), ::testing::Not(HasSubstr("更新同步程序")));
}

}  // namespace
}  // namespace orvik
