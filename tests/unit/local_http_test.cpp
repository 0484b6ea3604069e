#include "app/local_http.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "log/logger.h"
#include "support/raw_socket.h"
#include "support/scratch_folder.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Compared with the whole reply, so the space before the line end and the newline count too.
constexpr const char* kGreeting = "Hello Tessal软件 同步日志 版本3.1.1 \n";

// Replaces an existing file. The temporary stream closes at the end of its statement, so the
// content can be read by the server once this returns.
void WriteFile(const fs::path& path, const std::string& content) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// A real server on a free loopback port, serving ./file of a scratch working folder:
//   file/a.txt, file/sub/b.txt, file/中文 名.txt, file/inner -> sub, file/escape -> ..
// and outside the served folder: secret.txt.
class LocalHttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile("file/a.txt", "hello");
    WriteFile("file/sub/b.txt", "bee");
    WriteFile(fs::path(u8"file/中文 名.txt"), "zh");  // a narrow name would be read in the ANSI code page
    WriteFile("secret.txt", "SECRET");
    // mingw's C++ library makes no symbolic links: there the cases through them are left out
    std::error_code noLinks;
    fs::create_directory_symlink("sub", "file/inner", noLinks);
    if (!noLinks) fs::create_directory_symlink("..", "file/escape", noLinks);
    links_ = !noLinks;
    Start();
  }

  // Serve() occupies its thread until Stop(). The join is needed because destroying a thread
  // object that is still joinable ends the process.
  void TearDown() override {
    server_->Stop();
    serving_.join();
  }

  void Start(HttpGuardLimits limits = {}) {
    server_ = std::make_unique<LocalHttpServer>(
        [this](const HttpRequest& req, HttpResponse& res) {
          std::lock_guard lock(mutex_);
          migrateCalls_.push_back(req.method + " " + req.body);
          res.SetContent("ok\n", "text/plain; charset=utf-8");
        },
        "file", limits);
    ASSERT_TRUE(server_->Bind("127.0.0.1:0"));
    serving_ = std::thread([this] { (void)server_->Serve(); });
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->Port());
    client_->set_url_encode(false);  // the paths below are sent exactly as written
  }

  // The old thread must be joined before Start assigns a new one to `serving_`, since assigning
  // over a joinable thread ends the process. The new server gets a port of its own, so Start also
  // replaces the client; raw connections have to be opened after this call.
  void Restart(HttpGuardLimits limits) {
    server_->Stop();
    serving_.join();
    Start(limits);
  }

  httplib::Result Get(const std::string& path) { return client_->Get(path.c_str()); }

  // Hands out a copy made under the lock, so a test can examine it while handlers go on appending.
  std::vector<std::string> MigrateCalls() {
    std::lock_guard lock(mutex_);
    return migrateCalls_;
  }

  test::ScratchFolder folder_{test::ScratchFolder::Enter::Yes};
  bool links_ = false;
  std::unique_ptr<LocalHttpServer> server_;
  std::thread serving_;
  std::unique_ptr<httplib::Client> client_;
  // Guards `migrateCalls_`.
  std::mutex mutex_;
  std::vector<std::string> migrateCalls_;
};

TEST_F(LocalHttpTest, LogPageShowsTheGreetingAndTheTailOfTodaysLog) {
  auto before = Get("/logs");
  ASSERT_TRUE(before);
  EXPECT_EQ(before->status, 200);
  EXPECT_EQ(before->body, kGreeting);  // no log file yet

  // Entries only: the stack frame lines of a crash entry stay in the file.
  WriteFile(GetLogFileFullPath(), "first\n\t./orvik(main+0x1f) [0x55d0c2a1b2c3]\n\t0x7ff6a1b2c3d4\nsecond\n");
  // Of the four lines written, the two that begin with a tab are left out of each reply. Method
  // and query string make no difference.
  std::vector<httplib::Result> replies;
  replies.push_back(Get("/logs"));
  replies.push_back(client_->Post("/logs", "x", "text/plain"));  // any method
  replies.push_back(Get("/logs?x=1"));
  for (const auto& reply : replies) {
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->get_header_value("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(reply->body, std::string(kGreeting) + "first\nsecond\n");
  }
}

// Near misses of the real routes: a trailing slash, a missing or extra letter, and the folder's
// name deeper in the path.
TEST_F(LocalHttpTest, OtherPathsAnswerNotFound) {
  for (const char* path : {"/logs/", "/", "/log", "/logsx", "/migrate/", "/filex", "/other/file/a.txt"}) {
    auto reply = Get(path);
    ASSERT_TRUE(reply) << path;
    EXPECT_EQ(reply->status, 404) << path;
  }
}

TEST_F(LocalHttpTest, MigrateReachesTheSuppliedHandlerWithAnyMethod) {
  ASSERT_EQ(Get("/migrate")->status, 200);
  auto posted = client_->Post("/migrate", "3.2.0", "text/plain");
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->body, "ok\n");
  // Locked only after both replies are in: the handler takes the same mutex, so holding it during
  // a request would block the answer.
  std::lock_guard lock(mutex_);
  EXPECT_THAT(migrateCalls_, ::testing::ElementsAre("GET ", "POST 3.2.0"));
}

TEST_F(LocalHttpTest, MigrateWithoutAHandlerAnswersNotFound) {
  LocalHttpServer bare;
  ASSERT_TRUE(bare.Bind("127.0.0.1:0"));
  std::thread serving([&] { (void)bare.Serve(); });
  httplib::Client client("127.0.0.1", bare.Port());
  auto reply = client.Post("/migrate", "3.2.0", "text/plain");
  // Stopped and joined before the assertions, because a failing ASSERT returns at once and would
  // leave the thread joinable.
  bare.Stop();
  serving.join();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 404);
}

TEST_F(LocalHttpTest, FolderRequestsRedirectToTheirSlashAndListTheEntries) {
  struct Redirect {
    const char* path;
    const char* location;
  };
  for (const auto& r : {Redirect{"/file", "/file/"}, Redirect{"/file?v=1", "/file/?v=1"},
                        Redirect{"/file/sub", "/file/sub/"}}) {
    auto reply = Get(r.path);
    ASSERT_TRUE(reply) << r.path;
    EXPECT_EQ(reply->status, 301) << r.path;
    EXPECT_EQ(reply->get_header_value("Location"), r.location) << r.path;
  }

  auto listing = Get("/file/");
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->status, 200);
  EXPECT_EQ(listing->get_header_value("Content-Type"), "text/html; charset=utf-8");
  // Each entry with its size (the exact bytes on hover) and its last change, local time.
  EXPECT_THAT(listing->body, HasSubstr("<th>名称</th><th>大小</th><th>修改时间</th>"));
  const std::regex file(R"(<tr><td><a href="a\.txt">a\.txt</a></td><td class="size" title="5 B">5 B</td><td>)"
                        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d</td></tr>\n)");
  EXPECT_TRUE(std::regex_search(listing->body, file)) << listing->body;
  EXPECT_THAT(listing->body, HasSubstr("<a href=\"sub/\">sub/</a></td><td class=\"size\" title=\"0 B\">-</td>"));
  if (links_) EXPECT_THAT(listing->body, HasSubstr("<a href=\"inner/\">inner/</a>"));
  EXPECT_THAT(listing->body, HasSubstr("<a href=\"%E4%B8%AD%E6%96%87%20%E5%90%8D.txt\">中文 名.txt</a>"));

  WriteFile("file/sub/package.rar", std::string(1536, 'x'));
  auto subListing = Get("/file/sub/");
  ASSERT_TRUE(subListing);
  EXPECT_THAT(subListing->body, HasSubstr("<a href=\"b.txt\">b.txt</a>"));
  EXPECT_THAT(subListing->body, HasSubstr("title=\"1536 B\">1.5 KB</td>"));
}

TEST_F(LocalHttpTest, FilesAreServedAndMissingOnesAnswerNotFound) {
  struct Case {
    const char* path;
    int status;
    const char* body;
  };
  const std::vector<Case> cases = {
      {"/file/a.txt", 200, "hello"},
      {"/file/sub/b.txt", 200, "bee"},
      {"/file/inner/b.txt", 200, "bee"},    // a link that stays inside
      {"/file/sub/../a.txt", 200, "hello"},  // dots that stay inside
      {"/file/%E4%B8%AD%E6%96%87%20%E5%90%8D.txt", 200, "zh"},
      {"/file/missing.txt", 404, nullptr},
      {"/file/sub/missing/", 404, nullptr},
      {"/file/a.txt/", 404, nullptr},
      {"/file/a.txt/more", 404, nullptr},
      {"/file/a%00.txt", 404, nullptr},
  };
  for (const auto& c : cases) {
    if (!links_ && std::string_view(c.path).starts_with("/file/inner/")) continue;
    auto reply = Get(c.path);
    ASSERT_TRUE(reply) << c.path;
    EXPECT_EQ(reply->status, c.status) << c.path;
    if (c.body != nullptr) {
      EXPECT_EQ(reply->body, c.body) << c.path;
    }
  }
  auto head = client_->Head("/file/a.txt");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->get_header_value("Content-Length"), "5");
  EXPECT_EQ(head->get_header_value("Content-Type"), "text/plain; charset=utf-8");
}

// Tries to leave the folder by plain and encoded dots, encoded slashes, absolute paths and the
// outward link. All must look like a missing file.
TEST_F(LocalHttpTest, RequestsNeverReadOutsideTheServedFolder) {
  // The absolute path starts with a slash, so appending it to "/file/" gives a double slash. The
  // %2F variant replaces that second slash by its encoded form.
  const std::string secret = (folder_.path() / "secret.txt").string();
  for (const std::string& path : std::vector<std::string>{
           "/file/../secret.txt",
           "/file/%2e%2e/secret.txt",
           "/file/..%2fsecret.txt",
           "/file/%2E%2E%2Fsecret.txt",
           "/file/sub/..%2f..%2fsecret.txt",
           "/file/missing/../../secret.txt",
           "/file/" + secret,
           "/file/%2F" + secret.substr(1),
           "/file/escape/secret.txt",
           "/file/escape/",
           "/file/inner/../../secret.txt",
           "/file/missing/../escape/secret.txt",
       }) {
    auto reply = Get(path);
    ASSERT_TRUE(reply) << path;
    EXPECT_EQ(reply->status, 404) << path;
    EXPECT_THAT(reply->body, Not(HasSubstr("SECRET"))) << path;
    // The name is checked as well as the content, since a listing of file/escape/ would show it.
    EXPECT_THAT(reply->body, Not(HasSubstr("secret.txt"))) << path;
  }
}

TEST_F(LocalHttpTest, AddedRoutesAnswerTheirExactPathOnly) {
  LocalHttpServer server;
  server.Handle("/status", [](const HttpRequest& req, HttpResponse& res) {
    res.SetContent(req.method + " " + req.Param("format"), "text/plain");
  });
  ASSERT_TRUE(server.Bind("127.0.0.1:0"));
  std::thread serving([&] { (void)server.Serve(); });
  httplib::Client client("127.0.0.1", server.Port());
  EXPECT_EQ(client.Get("/status?format=json")->body, "GET json");
  EXPECT_EQ(client.Post("/status")->body, "POST ");
  EXPECT_EQ(client.Get("/status/")->status, 404);
  server.Stop();
  serving.join();
}

// A raw client connection, for requests no well-behaved client sends: half a request, a
// trickle, a method of its own. It comes from `from`, one of the many loopback addresses, so
// that tests can play several clients.
class RawConnection {
 public:
  explicit RawConnection(int port, const char* from = "127.0.0.1") : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    // every read below ends within this, whatever the server does
    test::SetReceiveTimeout(socket_, std::chrono::seconds(30));
    sockaddr_in source{};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, from, &source.sin_addr);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::bind(socket_, reinterpret_cast<sockaddr*>(&source), sizeof source) == 0 &&
                 ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawConnection() { test::CloseRawSocket(socket_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool Connected() const { return connected_; }
  bool Send(std::string_view text) { return ::send(socket_, text.data(), text.size(), test::kSendWithoutSignal) == static_cast<long>(text.size()); }
  // What the server has sent so far, without waiting.
  std::string Arrived() {
    char buffer[4096];
    const long got = test::ReceiveArrived(socket_, buffer, sizeof buffer);
    return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
  }
  // Everything the server sends until it closes the connection, at most `most` bytes.
  std::string ReadToEnd(size_t most = std::string::npos) {
    std::string reply;
    char buffer[4096];
    for (long got; reply.size() < most && (got = ::recv(socket_, buffer, sizeof buffer, 0)) > 0;)
      reply.append(buffer, static_cast<size_t>(got));
    return reply;
  }

 private:
  test::RawSocket socket_;
  bool connected_ = false;
};

TEST_F(LocalHttpTest, HalfOpenConnectionsDoNotHoldUpMigrate) {
  // The half-open requests stay pending for the whole test: a starved server could answer
  // /migrate only after their deadline, far beyond the client's wait below. They come from
  // many addresses, each within its share of connections.
  Restart({.requestDeadline = std::chrono::seconds(120)});
  std::vector<std::unique_ptr<RawConnection>> halfOpen;
  for (int i = 0; i < 50; ++i) {
    const std::string from = "127.0.1." + std::to_string(1 + i % 10);
    halfOpen.push_back(std::make_unique<RawConnection>(server_->Port(), from.c_str()));
    ASSERT_TRUE(halfOpen.back()->Connected());
    ASSERT_TRUE(halfOpen.back()->Send("GET /logs HT"));
  }
  httplib::Client client("127.0.0.1", server_->Port());
  client.set_connection_timeout(std::chrono::seconds(30));
  client.set_read_timeout(std::chrono::seconds(30));
  auto reply = client.Post("/migrate", "3.2.0", "text/plain");
  ASSERT_TRUE(reply) << httplib::to_string(reply.error());
  EXPECT_EQ(reply->body, "ok\n");
}

TEST_F(LocalHttpTest, RequestsMustArriveWholeWithinTheDeadline) {
  Restart({.requestDeadline = std::chrono::milliseconds(300)});
  RawConnection silent(server_->Port());
  RawConnection headersOnly(server_->Port());
  // Promises five body bytes and sends three, so the headers are complete but the request is not.
  ASSERT_TRUE(headersOnly.Send("POST /migrate HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\n3.2"));
  RawConnection trickle(server_->Port());
  // Twenty characters at 40 ms each take about 800 ms, past the 300 ms deadline, though no single
  // pause comes near it. A limit on each read alone would not catch this; the limit has to cover
  // the whole request.
  for (char c : std::string("GET /logs HTTP/1.1\r\n")) {
    // A failed send means that the server has already closed the connection.
    if (!trickle.Send(std::string(1, c))) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  for (RawConnection* connection : {&silent, &headersOnly, &trickle}) {
    EXPECT_THAT(connection->ReadToEnd(), ::testing::StartsWith("HTTP/1.1 408 Request Timeout\r\n"));
  }
  // The half-sent body must not reach the handler as if it were complete.
  EXPECT_THAT(MigrateCalls(), ::testing::IsEmpty());
}

// The limit is inclusive: 65536 bytes pass and 65537 are refused. The single recorded call belongs
// to the body that fits.
TEST_F(LocalHttpTest, LargeBodiesAreRefusedUnread) {
  auto large = client_->Post("/migrate", std::string(64 * 1024 + 1, '3'), "text/plain");
  ASSERT_TRUE(large);
  EXPECT_EQ(large->status, 413);
  auto fits = client_->Post("/migrate", std::string(64 * 1024, '3'), "text/plain");
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->status, 200);
  EXPECT_EQ(MigrateCalls().size(), 1u);
}

TEST_F(LocalHttpTest, ConnectionsBeyondTheCapAreTurnedAway) {
  // The 20 s deadline outlasts the 10 s wait below, so the silent connections keep all three
  // places until the test drops them.
  Restart({.requestDeadline = std::chrono::seconds(20), .maxConnections = 3});
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 3; ++i) held.push_back(std::make_unique<RawConnection>(server_->Port()));
  // The held connections count once their threads run; until then a request may still pass.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  while (status != 503 && std::chrono::steady_clock::now() < deadline) {
    // A request without any reply leaves `status` as it was, and the loop tries again.
    if (auto reply = Get("/logs")) status = reply->status;
  }
  EXPECT_EQ(status, 503);
  // Destroying the objects closes their sockets. The server may need a moment to notice, hence the
  // second loop.
  held.clear();
  const auto freed = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (status != 200 && std::chrono::steady_clock::now() < freed) {
    if (auto reply = Get("/logs")) status = reply->status;
  }
  EXPECT_EQ(status, 200) << "closed connections free their places";
}

TEST_F(LocalHttpTest, EveryMethodReachesTheRoutes) {
  for (const char* method : {"TRACE", "PROPFIND", "MKCOL", "BREW", "get"}) {
    for (const char* path : {"/logs", "/file/a.txt", "/migrate", "/other"}) {
      // Built by hand because the client has no calls of its own for these methods. The lower-case
      // "get" is a different method from GET, as method names are case-sensitive.
      httplib::Request request;
      request.method = method;
      request.path = path;
      auto reply = client_->send(request);
      ASSERT_TRUE(reply) << method << " " << path;
      EXPECT_EQ(reply->status, std::string(path) == "/other" ? 404 : 200) << method << " " << path;
      if (std::string(path) == "/file/a.txt") {
        EXPECT_EQ(reply->body, "hello") << method;
      } else if (std::string(path) == "/logs") {
        EXPECT_EQ(reply->body, kGreeting) << method;
      }
    }
  }
  // Five methods, each sent once to /migrate.
  EXPECT_EQ(MigrateCalls().size(), 5u);
}

// The deadline covers the arrival of the request, not the sending of the reply: reading is slowed
// for 800 ms, four times the 200 ms allowed.
TEST_F(LocalHttpTest, LongDownloadsOutlastTheRequestDeadline) {
  Restart({.requestDeadline = std::chrono::milliseconds(200)});
  const std::string content(8 << 20, 'p');
  WriteFile("file/big.bin", content);
  std::string received;
  const auto started = std::chrono::steady_clock::now();
  auto reply = client_->Get("/file/big.bin", [&](const char* data, size_t length) {
    received.append(data, length);
    // A slow reader: the transfer goes on well beyond the deadline.
    if (std::chrono::steady_clock::now() - started < std::chrono::milliseconds(800))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Returning false would make the client break off the download.
    return true;
  });
  ASSERT_TRUE(reply) << httplib::to_string(reply.error());
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(received.size(), content.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print 8 MiB of text.
  EXPECT_TRUE(received == content);
}

// Header lines without end: the head's memory is bounded, so the server answers 431 and
// closes before the flood's bound (what is sent counts the kernel's buffers too).
TEST_F(LocalHttpTest, AHeadWithoutEndIsCutShort) {
  RawConnection flood(server_->Port());
  ASSERT_TRUE(flood.Send("GET /logs HTTP/1.1\r\nHost: x\r\n"));
  std::string lines;
  for (int i = 0; i < 800; ++i) lines += "a:b\r\n";  // 4 KiB a piece
  constexpr size_t kFloodBound = 16 << 20;
  size_t sent = 0;
  std::string reply;
  while (sent < kFloodBound && reply.empty() && flood.Send(lines)) {
    sent += lines.size();
    reply = flood.Arrived();
  }
  reply += flood.ReadToEnd(4096);
  EXPECT_LT(sent, kFloodBound);
  EXPECT_THAT(reply, ::testing::StartsWith("HTTP/1.1 431 "));
}

// A chunked body names no length: the limit holds all the same, and the route never runs.
TEST_F(LocalHttpTest, ChunkedBodiesAreHeldToTheLimit) {
  RawConnection small(server_->Port());
  ASSERT_TRUE(small.Send("POST /migrate HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                         "3\r\n3.2\r\n2\r\n.0\r\n0\r\n\r\n"));
  EXPECT_THAT(small.ReadToEnd(), ::testing::StartsWith("HTTP/1.1 200 "));
  EXPECT_THAT(MigrateCalls(), ::testing::ElementsAre("POST 3.2.0"));

  RawConnection large(server_->Port());
  ASSERT_TRUE(large.Send("POST /migrate HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"));
  const std::string chunk = "10000\r\n" + std::string(0x10000, '3') + "\r\n";
  for (int i = 0; i < 128 && large.Send(chunk); ++i) {  // 8 MiB at most
  }
  (void)large.Send("0\r\n\r\n");
  EXPECT_THAT(large.ReadToEnd(4096), ::testing::StartsWith("HTTP/1.1 413 "));
  EXPECT_EQ(MigrateCalls().size(), 1u);
}

// Slowloris from one address, as it was seen: 300 connections, each adding a header line now
// and then and renewed before its deadline. They get a few places and 408 at their deadline;
// every probe from another address is served all along.
TEST_F(LocalHttpTest, TricklingConnectionsFromOneAddressHoldUpNobody) {
  Restart({.requestDeadline = std::chrono::seconds(2)});
  std::vector<std::unique_ptr<RawConnection>> trickles;
  const auto renew = [&] {
    trickles.clear();
    for (int i = 0; i < 300; ++i) {
      trickles.push_back(std::make_unique<RawConnection>(server_->Port(), "127.0.0.2"));
      (void)trickles.back()->Send("GET /logs HTTP/1.1\r\nHost: x\r\n");
    }
  };
  renew();
  auto renewed = std::chrono::steady_clock::now();
  int served = 0;
  constexpr int kProbes = 30;  // 3 s
  for (int probe = 0; probe < kProbes; ++probe) {
    if (std::chrono::steady_clock::now() - renewed > std::chrono::milliseconds(1500)) {
      renew();
      renewed = std::chrono::steady_clock::now();
    }
    for (auto& trickle : trickles) (void)trickle->Send("a:b\r\n");
    RawConnection other(server_->Port(), "127.0.0.3");
    if (other.Send("GET /logs HTTP/1.1\r\nHost: x\r\n\r\n") && other.ReadToEnd().starts_with("HTTP/1.1 200 ")) ++served;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(served, kProbes);
  int timedOut = 0;
  for (auto& trickle : trickles) {
    const std::string reply = trickle->ReadToEnd(4096);  // answered at the deadline, or closed unread
    if (reply.empty()) continue;
    EXPECT_THAT(reply, ::testing::StartsWith("HTTP/1.1 408 Request Timeout\r\n"));
    ++timedOut;
  }
  EXPECT_GT(timedOut, 0);
}

// One address holds a few connections; the next are closed unanswered, and every other
// address is served as before.
TEST_F(LocalHttpTest, OneAddressHoldsOnlyAFewConnections) {
  Restart({.requestDeadline = std::chrono::seconds(20), .maxConnectionsPerAddress = 4});
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(std::make_unique<RawConnection>(server_->Port(), "127.0.0.2"));
    ASSERT_TRUE(held.back()->Send("GET /logs HT"));
  }
  // The held ones count once the server has taken them in.
  std::string refused = "not tried";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!refused.empty() && std::chrono::steady_clock::now() < deadline) {
    RawConnection more(server_->Port(), "127.0.0.2");
    (void)more.Send("GET /logs HTTP/1.1\r\nHost: x\r\n\r\n");
    refused = more.ReadToEnd();
  }
  EXPECT_EQ(refused, "");
  RawConnection other(server_->Port(), "127.0.0.3");
  ASSERT_TRUE(other.Send("GET /logs HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_THAT(other.ReadToEnd(), ::testing::StartsWith("HTTP/1.1 200 "));
}

// A reader that takes a large file slowly holds a buffer, not the server: other addresses are
// served meanwhile, and a reader that stops reading is cut.
TEST_F(LocalHttpTest, SlowReadersHoldUpNobodyAndAreCutWhenTheyStall) {
  Restart({.writeStall = std::chrono::seconds(1), .maxConnections = 16});
  constexpr size_t kSize = 64 << 20;  // far more than the kernel's buffers hold
  WriteFile("file/big.bin", std::string(kSize, 'p'));
  std::vector<std::unique_ptr<RawConnection>> readers;
  for (int i = 0; i < 30; ++i) {
    readers.push_back(std::make_unique<RawConnection>(server_->Port(), "127.0.0.2"));
    (void)readers.back()->Send("GET /file/big.bin HTTP/1.1\r\nHost: x\r\n\r\n");
  }
  int served = 0;
  for (int probe = 0; probe < 10; ++probe) {
    for (auto& reader : readers) (void)reader->Arrived();  // a little at a time, never stalling
    RawConnection other(server_->Port(), "127.0.0.3");
    if (other.Send("GET /logs HTTP/1.1\r\nHost: x\r\n\r\n") && other.ReadToEnd().starts_with("HTTP/1.1 200 ")) ++served;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(served, 10);
  std::this_thread::sleep_for(std::chrono::seconds(3));  // well past the stall limit
  size_t longest = 0;
  for (auto& reader : readers) longest = std::max(longest, reader->ReadToEnd().size());
  EXPECT_GT(longest, 0u);
  EXPECT_LT(longest, kSize) << "a stalled reader is cut before the end";
}

// Connections cost the server no thread of their own.
TEST_F(LocalHttpTest, ConnectionsCostNoThreads) {
  if (!fs::exists("/proc/self/task")) GTEST_SKIP() << "no way to count this process's threads here";
  const auto threads = [] {
    return std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator());
  };
  Restart({.requestDeadline = std::chrono::seconds(20)});
  (void)Get("/logs");  // the server is up with its request threads
  const auto before = threads();
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 100; ++i) {
    const std::string from = "127.0.2." + std::to_string(1 + i % 25);
    held.push_back(std::make_unique<RawConnection>(server_->Port(), from.c_str()));
    ASSERT_TRUE(held.back()->Send("GET /logs HT"));
  }
  ASSERT_EQ(Get("/logs")->status, 200);  // all of them taken in by now
  EXPECT_EQ(threads(), before);
}

// RFC 7233: one satisfiable range gets 206 with its Content-Range and Content-Length, none that
// can be served 416, and anything else the whole file.
TEST_F(LocalHttpTest, RangesAreAnsweredAsTheStandardSays) {
  std::string overlapping = "bytes=0-";
  for (int i = 0; i < 200; ++i) overlapping += ",0-";
  struct Case {
    std::string range;
    int status;
    std::string body;
    std::string contentRange;
  };
  const std::vector<Case> cases = {
      {"bytes=1-3", 206, "ell", "bytes 1-3/5"},
      {"bytes=2-", 206, "llo", "bytes 2-4/5"},
      {"bytes=3-100", 206, "lo", "bytes 3-4/5"},
      {"bytes=-2", 206, "lo", "bytes 3-4/5"},
      {"bytes=-10", 206, "hello", "bytes 0-4/5"},
      {"Bytes=0-0", 206, "h", "bytes 0-0/5"},
      {"bytes=99999999-", 416, "", "bytes */5"},
      {"bytes=5-", 416, "", "bytes */5"},
      {"bytes=-0", 416, "", "bytes */5"},
      {"bytes=0-0,2-3", 200, "hello", ""},
      {overlapping, 200, "hello", ""},
      {"bytes=3-1", 200, "hello", ""},
      {"bytes=18446744073709551616-", 200, "hello", ""},
      {"items=0-1", 200, "hello", ""},
  };
  for (const Case& c : cases) {
    auto reply = client_->Get("/file/a.txt", {{"Range", c.range}});
    ASSERT_TRUE(reply) << c.range;
    EXPECT_EQ(reply->status, c.status) << c.range;
    if (c.status != 416) {
      EXPECT_EQ(reply->body, c.body) << c.range;
    }
    EXPECT_EQ(reply->get_header_value("Content-Length"), std::to_string(reply->body.size())) << c.range;
    EXPECT_EQ(reply->get_header_value("Content-Range"), c.contentRange) << c.range;
  }
  auto head = client_->Head("/file/a.txt", {{"Range", "bytes=1-3"}});
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->get_header_value("Content-Length"), "5");
}

// The fixture's server still holds the port, and the failure must come from Bind as an error
// naming the address.
TEST_F(LocalHttpTest, ASecondBindOnAHeldPortFails) {
  LocalHttpServer second;
  auto bound = second.Bind("127.0.0.1:" + std::to_string(server_->Port()));
  ASSERT_FALSE(bound);
  EXPECT_THAT(bound.error().message, HasSubstr("listen tcp 127.0.0.1:"));
}

TEST_F(LocalHttpTest, MalformedAddressesAreRefused) {
  // In turn: no colon, a port that is not a number, one above 65535, a negative one, one with a
  // space and an empty one. An empty port is not read as 0, which would be accepted.
  for (const char* address : {"1357", ":http", ":70000", ":-1", ":13 57", "127.0.0.1:"}) {
    LocalHttpServer other;
    EXPECT_FALSE(other.Bind(address)) << address;
  }
}

}  // namespace
}  // namespace orvik
