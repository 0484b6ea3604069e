// File downloads from the REST peer's file host: names from the URL or Content-Disposition
// kept inside the folder, failed replies, duplicates, stalled transfers, refused URLs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "net/file_download.h"
#include "rest/file_host.h"
#include "rest/rest_peer.h"
#include "support/scratch_folder.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Runs downloads against a file host in the same process and checks where a file lands, what it is
// called and that a failed transfer leaves nothing behind. Query parameters tell the host how to
// answer: another name, an error status, a stall, redirects, a reply without a length. The working
// folder is a scratch folder, so hosted and into are relative to it, and Saved() lists into after
// the fact. The last test exercises the naming rule alone, without the host.
class FileDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories("hosted");
    fs::create_directories("into");
    std::ofstream("hosted/script.sql") << std::string(300, 'x');
    rest::AddFileHost(peer_, folder_.path() / "hosted");
    base_ = "http://127.0.0.1:" + std::to_string(peer_.Bind(0).value()) + "/files/";
    peer_.Start();
  }
  // A refused URL and a failed transfer come back the same way, as an error, so the tests need not
  // ask at which stage a download was turned down.
  Result<DownloadedFile> Download(const std::string& url, bool keepExisting = false) {
    auto download = FileDownload::Create("./into", url);
    if (!download) return std::unexpected(download.error());
    if (keepExisting) download->KeepExisting();
    return download->Run();
  }
  static std::vector<std::string> Saved() {
    std::vector<std::string> names;
    // The iteration order of a folder is unspecified, so callers compare against a single name or
    // just count.
    for (const auto& entry : fs::directory_iterator("into")) names.push_back(entry.path().filename().string());
    return names;
  }

  test::ScratchFolder folder_{test::ScratchFolder::Enter::Yes};
  rest::RestPeer peer_{fs::path()};
  std::string base_;
};

TEST_F(FileDownloadTest, NamesComeFromTheReplyOrTheUrlAndStayInTheFolder) {
  struct Case {
    std::string query;
    std::string savedAs;
  };
  const Case cases[] = {{"", "script.sql"},
                        {"?name=renamed.sql", "renamed.sql"},
                        {"?name=../../escaped.sql", "escaped.sql"},
                        {"?name=..\\evil.sql", "..evil.sql"}};  // a backslash in a quoted text escapes
  for (const Case& c : cases) {
    auto saved = Download(base_ + "script.sql" + c.query);
    ASSERT_TRUE(saved) << c.query << ": " << saved.error().message;
    EXPECT_EQ(saved->path, "into/" + c.savedAs);
    EXPECT_EQ(saved->statusLine, "200 OK");
    EXPECT_EQ(fs::file_size("into/" + c.savedAs), 300u) << c.query;
  }
  EXPECT_EQ(Saved().size(), 4u);
  // From into, ../../escaped.sql would land beside the scratch folder; that is the place looked at
  // here.
  EXPECT_FALSE(fs::exists(folder_.path().parent_path() / "escaped.sql"));
}

TEST_F(FileDownloadTest, FailedTransfersLeaveNoFile) {
  auto missing = Download(base_ + "none.sql");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "server returned 404 Not Found");
  auto refused = Download(base_ + "script.sql?status=500");
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().message, HasSubstr("500"));

  ASSERT_TRUE(Download(base_ + "script.sql"));
  EXPECT_FALSE(Download(base_ + "script.sql", true)) << "a second file of the same name";
  EXPECT_TRUE(Download(base_ + "script.sql")) << "replaced unless told otherwise";

  // The window outlives the test, so it goes back to 60 seconds before the assertion that could
  // leave early.
  SetDownloadStallWindow(std::chrono::seconds(2));
  auto stalled = Download(base_ + "script.sql?stall=1&name=stalled.sql");
  SetDownloadStallWindow(std::chrono::seconds(60));
  ASSERT_FALSE(stalled);
  EXPECT_EQ(Saved(), std::vector<std::string>{"script.sql"});

  EXPECT_FALSE(Download(base_));  // no file name anywhere
  EXPECT_FALSE(FileDownload::Create("./into", "not a url"));
  EXPECT_FALSE(Download("file:///etc/hostname")) << "only http and https";
  EXPECT_EQ(Saved(), std::vector<std::string>{"script.sql"});
}

// A self-redirect was followed thousands of times.
TEST_F(FileDownloadTest, RedirectsAreFollowedAFewTimesAndOnlyToHttp) {
  // Five redirects are the most that is followed: 5 succeeds here and 6 already fails below.
  auto five = Download(base_ + "script.sql?redirects=5");
  ASSERT_TRUE(five) << five.error().message;
  EXPECT_EQ(five->path, "into/script.sql");
  for (const char* query : {"?redirects=6", "?redirects=50", "?redirect=file:///etc/hostname",
                            "?redirect=ftp://127.0.0.1/script.sql"}) {
    auto refused = Download(base_ + "script.sql" + query);
    EXPECT_FALSE(refused) << query;
  }
  EXPECT_EQ(Saved(), std::vector<std::string>{"script.sql"});
}

// The disk must hold what may still come plus the reserve: the reply's length, or the size
// limit while the reply gives none.
TEST_F(FileDownloadTest, TheFreeDiskFloorIsSizedByWhatIsDownloaded) {
  const auto available = static_cast<int64_t>(fs::space("into").available);
  // Half the free space is the reserve, so small downloads fit. A limit equal to all the free
  // space does not: with 100 GB free it asks for 100 + 50.
  const int64_t reserve = available / 2;
  auto download = [&](const std::string& query, int64_t maxBytes) {
    auto made = FileDownload::Create("./into", base_ + "script.sql" + query);
    made->Limit({maxBytes, reserve});
    return made->Run();
  };
  // The limit is as large as in the refused case below; this one passes because the reply's length
  // of 300 is counted instead.
  auto known = download("", available);
  EXPECT_TRUE(known) << "300 bytes and the reserve fit: " << known.error().message;
  auto small = download("?chunked=1", 1000);
  EXPECT_TRUE(small) << "without a length the limit of 1000 bytes is counted: " << small.error().message;
  auto refused = download("?chunked=1", available);
  ASSERT_FALSE(refused) << "the limit and the reserve do not fit";
  EXPECT_THAT(refused.error().message, HasSubstr("磁盘剩余空间不足"));
  EXPECT_EQ(Saved(), std::vector<std::string>{"script.sql"});
}

// A name from the header wins over the URL's last segment, but one that is a parent folder or
// carries a drive prefix is dropped and the URL's name is used, without its query.
TEST(DownloadFileName, ContentDispositionForms) {
  const std::pair<const char*, const char*> cases[] = {
      {"attachment; filename=\"a b.sql\"", "a b.sql"},
      {"attachment; filename=plain.sql", "plain.sql"},
      {"attachment; FILENAME=\"upper.sql\"", "upper.sql"},
      {"attachment; filename*=UTF-8''%E8%84%9A%E6%9C%AC.sql", "脚本.sql"},
      {"attachment; filename=\"..\"", "from-url.sql"},
      {"attachment; filename=\"C:evil.sql\"", "from-url.sql"},
      {"", "from-url.sql"},
  };
  for (auto [header, name] : cases) EXPECT_EQ(DownloadFileName(header, "http://h/x/from-url.sql?v=1"), name) << header;
  EXPECT_EQ(DownloadFileName("", "http://h/x/%E8%84%9A.sql"), "脚.sql");
  // The escapes are decoded before the name is judged: %2e%2e becomes .., which gives an empty
  // name.
  EXPECT_EQ(DownloadFileName("", "http://h/x/%2e%2e"), "");
}

}  // namespace
}  // namespace orvik
