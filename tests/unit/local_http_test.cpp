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

constexpr const char* kGreeting = "Hello Tessal软件 同步日志 版本3.1.1 \n";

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
    WriteFile("file/中文 名.txt", "zh");
    WriteFile("secret.txt", "SECRET");
    fs::create_directory_symlink("sub", "file/inner");
    fs::create_directory_symlink("..", "file/escape");
    Start();
  }

  void TearDown() override {
    server_->Stop();
    serving_.join();
  }

  void Start(HttpGuardLimits limits = {}) {
    server_ = std::make_unique<LocalHttpServer>(
        [this](const httplib::Request& req, httplib::Response& res) {
          std::lock_guard lock(mutex_);
          migrateCalls_.push_back(req.method + " " + req.body);
          res.set_content("ok\n", "text/plain; charset=utf-8");
        },
        "file", limits);
    ASSERT_TRUE(server_->Bind("127.0.0.1:0"));
    serving_ = std::thread([this] { (void)server_->Serve(); });
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->Port());
    client_->set_url_encode(false);  // the paths below are sent exactly as written
  }

  void Restart(HttpGuardLimits limits) {
    server_->Stop();
    serving_.join();
    Start(limits);
  }

  httplib::Result Get(const std::string& path) { return client_->Get(path.c_str()); }

  std::vector<std::string> MigrateCalls() {
    std::lock_guard lock(mutex_);
    return migrateCalls_;
  }

  test::ScratchFolder folder_{test::ScratchFolder::Enter::Yes};
  std::unique_ptr<LocalHttpServer> server_;
  std::thread serving_;
  std::unique_ptr<httplib::Client> client_;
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
  std::lock_guard lock(mutex_);
  EXPECT_THAT(migrateCalls_, ::testing::ElementsAre("GET ", "POST 3.2.0"));
}

TEST_F(LocalHttpTest, MigrateWithoutAHandlerAnswersNotFound) {
  LocalHttpServer bare;
  ASSERT_TRUE(bare.Bind("127.0.0.1:0"));
  std::thread serving([&] { (void)bare.Serve(); });
  httplib::Client client("127.0.0.1", bare.Port());
  auto reply = client.Post("/migrate", "3.2.0", "text/plain");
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
  EXPECT_THAT(listing->body, HasSubstr("<a href=\"inner/\">inner/</a>"));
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

TEST_F(LocalHttpTest, RequestsNeverReadOutsideTheServedFolder) {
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
    EXPECT_THAT(reply->body, Not(HasSubstr("secret.txt"))) << path;
  }
}

TEST_F(LocalHttpTest, AddedRoutesAnswerTheirExactPathOnly) {
  LocalHttpServer server;
  server.Handle("/status", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.method + " " + req.get_param_value("format"), "text/plain");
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
// trickle, a method of its own.
class RawConnection {
 public:
  explicit RawConnection(int port) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    // every read below ends within this, whatever the server does
    test::SetReceiveTimeout(socket_, std::chrono::seconds(30));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawConnection() { test::CloseRawSocket(socket_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool Connected() const { return connected_; }
  bool Send(std::string_view text) { return ::send(socket_, text.data(), text.size(), test::kSendWithoutSignal) == static_cast<long>(text.size()); }
  // Everything the server sends until it closes the connection.
  std::string ReadToEnd() {
    std::string reply;
    char buffer[4096];
    for (long got; (got = ::recv(socket_, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<size_t>(got));
    return reply;
  }

 private:
  test::RawSocket socket_;
  bool connected_ = false;
};

TEST_F(LocalHttpTest, HalfOpenConnectionsDoNotHoldUpMigrate) {
  // The half-open requests stay pending for the whole test: a starved server could answer
  // /migrate only after their deadline, far beyond the client's wait below.
  Restart({.requestDeadline = std::chrono::seconds(120)});
  std::vector<std::unique_ptr<RawConnection>> halfOpen;
  for (int i = 0; i < 50; ++i) {
    halfOpen.push_back(std::make_unique<RawConnection>(server_->Port()));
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
  ASSERT_TRUE(headersOnly.Send("POST /migrate HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\n3.2"));
  RawConnection trickle(server_->Port());
  for (char c : std::string("GET /logs HTTP/1.1\r\n")) {
    if (!trickle.Send(std::string(1, c))) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  for (RawConnection* connection : {&silent, &headersOnly, &trickle}) {
    EXPECT_THAT(connection->ReadToEnd(), ::testing::StartsWith("HTTP/1.1 408 Request Timeout\r\n"));
  }
  EXPECT_THAT(MigrateCalls(), ::testing::IsEmpty());
}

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
  Restart({.requestDeadline = std::chrono::seconds(20), .maxConnections = 3});
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 3; ++i) held.push_back(std::make_unique<RawConnection>(server_->Port()));
  // The held connections count once their threads run; until then a request may still pass.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  while (status != 503 && std::chrono::steady_clock::now() < deadline) {
    if (auto reply = Get("/logs")) status = reply->status;
  }
  EXPECT_EQ(status, 503);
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
  EXPECT_EQ(MigrateCalls().size(), 5u);
}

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
    return true;
  });
  ASSERT_TRUE(reply) << httplib::to_string(reply.error());
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(received.size(), content.size());
  EXPECT_TRUE(received == content);
}

TEST_F(LocalHttpTest, ASecondBindOnAHeldPortFails) {
  LocalHttpServer second;
  auto bound = second.Bind("127.0.0.1:" + std::to_string(server_->Port()));
  ASSERT_FALSE(bound);
  EXPECT_THAT(bound.error().message, HasSubstr("listen tcp 127.0.0.1:"));
}

TEST_F(LocalHttpTest, MalformedAddressesAreRefused) {
  for (const char* address : {"1357", ":http", ":70000", ":-1", ":13 57", "127.0.0.1:"}) {
    LocalHttpServer other;
    EXPECT_FALSE(other.Bind(address)) << address;
  }
}

}  // namespace
}  // namespace orvik
