// The agent's local HTTP interface as clients that no one here wrote see it: curl, and headless
// Chromium rendering the log page and a /file/ listing (screenshots kept as test artefacts).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sys/wait.h>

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

  test::AgentShop shop_;
  // Must be declared after shop_, which starts it; it is also destroyed first, before the peers it
  // talks to.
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

// Headless Chromium with a profile of its own; `mode` is --dump-dom or --screenshot=FILE.
CommandOutput Chromium(const fs::path& profile, const std::string& mode, const std::string& url) {
  // The separate profile folder keeps runs from sharing state, and stderr is dropped so that the
  // text holds only what the browser prints, such as the dumped DOM.
  return RunCommand("chromium --headless --no-sandbox --disable-gpu --disable-dev-shm-usage --no-first-run "
             "--disable-background-networking --hide-scrollbars --window-size=1000,700 --user-data-dir='" +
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
  // The shell's own lookup fails when the program is not installed; stopping here gives one clear
  // message instead of a row of empty pages.
  ASSERT_EQ(RunCommand("command -v chromium").status, 0) << "chromium is missing: run scripts/setup";
  test::ScratchFolder profiles;

  // The DOM is dumped after the page has loaded, so the names are looked for in what the browser
  // made of the listing, not in the raw reply.
  const auto listing = Chromium(profiles.path() / "listing", "--dump-dom", Url("/file/"));
  EXPECT_THAT(listing.text, HasSubstr("readme.txt"));
  EXPECT_THAT(listing.text, HasSubstr("3.2.0"));
  // The folder name is left unescaped here; the browser encodes it itself, unlike the curl request
  // in the other test.
  const auto folder = Chromium(profiles.path() / "folder", "--dump-dom", Url("/file/3.2.0/KELVO服务器/"));
  EXPECT_THAT(folder.text, HasSubstr("update.inf"));
  const auto logs = Chromium(profiles.path() / "logs", "--dump-dom", Url("/logs"));
  EXPECT_THAT(logs.text, HasSubstr("Hello Tessal软件 同步日志 版本3.1.1"));
  EXPECT_THAT(logs.text, HasSubstr("----------HTTP服务已启动 端口:"));

  const fs::path artefacts = ORVIK_E2E_ARTEFACTS;
  fs::create_directories(artefacts);
  for (const auto& [name, path] : {std::pair{"logs-page.png", "/logs"}, std::pair{"file-listing.png", "/file/"}}) {
    // An image from an earlier run must go first, or it would pass the check below even if the
    // browser wrote nothing.
    fs::remove(artefacts / name);
    Chromium(profiles.path() / name, "--screenshot='" + (artefacts / name).string() + "'", Url(path));
    EXPECT_TRUE(IsPng(artefacts / name)) << artefacts / name;
  }
}

}  // namespace
}  // namespace orvik
