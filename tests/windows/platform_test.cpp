// The windows platform files on Windows itself (Wine here).
#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>
#include <utility>

#include "config/settings.h"
#include "platform/executable_aside.h"
#include "platform/gbk.h"
#include "platform/odbc_driver.h"
#include "platform/path_compare.h"
#include "platform/program_text.h"
#include "platform/running_executable.h"
#include "store/odbc_connection.h"
#include "platform/socket_options.h"
#include "support/scratch_folder.h"
#include "windows/windows_files.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;

// A copy of this test binary, started and waiting: an executable image in use.
class RunningCopy {
 public:
  explicit RunningCopy(const fs::path& executable) {
    // The quotes keep a path with spaces as one argument, so the child sees exactly two and takes
    // its `--stay-running` branch. The string is not const because CreateProcessW may write into
    // the command line buffer.
    std::wstring commandLine = L"\"" + executable.wstring() + L"\" --stay-running";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    started_ = CreateProcessW(executable.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &startup, &process_);
  }
  ~RunningCopy() { Stop(); }
  RunningCopy(const RunningCopy&) = delete;
  RunningCopy& operator=(const RunningCopy&) = delete;
  bool started() const { return started_; }
  // Safe to call twice: the test stops the copy early and the destructor calls this again, when
  // `started_` is already false. TerminateProcess only begins the ending, so the wait is what lets
  // callers treat the image as no longer in use.
  void Stop() {
    if (!started_) return;
    TerminateProcess(process_.hProcess, 0);
    WaitForSingleObject(process_.hProcess, 10000);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
    started_ = false;
  }

 private:
  // The handles in here are open only while `started_` is true.
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

TEST(RunningExecutable, IsMovedAsideNotOverwrittenAndTheCopiesGoAfterTheRestart) {
  test::ScratchFolder folder;
  std::error_code ec;
  const fs::path self = RunningExecutablePath(ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(self.extension(), ".exe");
  const fs::path agent = folder.path() / "Orvik.exe";
  fs::copy_file(self, agent);
  RunningCopy running(agent);
  ASSERT_TRUE(running.started());

  const fs::path update = folder.path() / "orvik.new";
  WriteFile(update, "the new executable");
  // With `ec` passed, a refused copy returns false instead of throwing. This first shows that a
  // plain overwrite fails, so the replacement below has to work another way.
  EXPECT_FALSE(fs::copy_file(update, agent, fs::copy_options::overwrite_existing, ec)) << "a running image was overwritten";

  // The result is false on success. The copy is still running here, and its image ends up under
  // the `.old` name while the new content takes over the original one.
  ASSERT_FALSE(ReplaceRunningExecutable(agent, update));
  EXPECT_EQ(ReadFile(agent), "the new executable");
  EXPECT_TRUE(fs::exists(folder.path() / "Orvik.exe.old"));

  // The file system ignores case: an aside copy named in other letters is the agent's too.
  running.Stop();
  WriteFile(folder.path() / "ORVIK.EXE.OLD.2", "an older copy");
  // Runs only after Stop(), since Windows does not delete the image of a running process. The
  // lower-case path differs in case from both aside names, yet both must go and the executable
  // itself must stay.
  RemoveMovedAsideCopies(folder.path() / "orvik.exe");
  EXPECT_FALSE(fs::exists(folder.path() / "Orvik.exe.old"));
  EXPECT_FALSE(fs::exists(folder.path() / "ORVIK.EXE.OLD.2"));
  EXPECT_TRUE(fs::exists(agent));
}

// Winsock calls fail until WSAStartup has succeeded, so each test gets its own startup and
// matching cleanup.
class Winsock : public testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  }
  void TearDown() override { WSACleanup(); }

  static SOCKET Listener() { return socket(AF_INET, SOCK_STREAM, IPPROTO_TCP); }
  // Takes the port in host order and returns 0 on success. Port 0 lets the system pick a free one,
  // which avoids clashes with whatever else is running.
  static int Bind(SOCKET s, u_short port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
};

TEST_F(Winsock, ASecondListenerIsRefusedThePortOfAnExclusiveOne) {
  SOCKET first = Listener();
  SetExclusiveListenOptions(first);
  ASSERT_EQ(Bind(first, 0), 0) << LastSocketErrorText();
  ASSERT_EQ(listen(first, 4), 0);
  sockaddr_in bound{};
  int size = sizeof bound;
  // The first bind asked for port 0, so the port actually given has to be read back. It arrives in
  // network order, hence ntohs before Bind converts it again.
  getsockname(first, reinterpret_cast<sockaddr*>(&bound), &size);

  // Neither a second agent nor a program asking to share the address gets the port.
  SOCKET second = Listener();
  SetExclusiveListenOptions(second);
  EXPECT_NE(Bind(second, ntohs(bound.sin_port)), 0);
  // Read straight after the failed bind, before another socket call can change the thread's last
  // error.
  EXPECT_FALSE(LastSocketErrorText().empty());
  SOCKET sharing = Listener();
  BOOL on = TRUE;
  // On Windows this option can let a socket bind to a port already in use, unless the holder
  // claimed it exclusively.
  setsockopt(sharing, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
  EXPECT_NE(Bind(sharing, ntohs(bound.sin_port)), 0);
  closesocket(sharing);
  closesocket(second);
  closesocket(first);
}

TEST(GbkText, RoundTripsThroughCodePage936AndNamesWhatItCannotTake) {
  for (const char* text : {"中文", "收银台 KELVO 足浴", "", "ascii only"}) {
    auto gbk = Utf8ToGbk(text);
    ASSERT_TRUE(gbk) << text;
    EXPECT_EQ(GbkToUtf8(*gbk), text);
  }
  EXPECT_EQ(Utf8ToGbk("中文").value(), "\xD6\xD0\xCE\xC4");
  EXPECT_EQ(GbkToUtf8("\x01\x23\x45\x67\x89\xAB\xCD\xEF"), GbkToUtf8(Utf8ToGbk(GbkToUtf8("\x01\x23\x45\x67\x89\xAB\xCD\xEF")).value()));

  // Invalid or cut-off GBK: one replacement character per bad first byte, the rest still read.
  EXPECT_EQ(GbkToUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  // The first two bytes form 中; the last is a lead byte without its second half, so it becomes one
  // U+FFFD.
  EXPECT_EQ(GbkToUtf8("\xD6\xD0\xCE"), "中\xEF\xBF\xBD");

  // Characters GBK lacks and invalid UTF-8 fail at their byte, with no look-alike put in.
  const std::pair<const char*, const char*> refused[] = {
      {"ab😀", "文本在第2字节处含有GBK无法表示的字符"},
      {"中\xE4\xB8", "文本在第3字节处含有GBK无法表示的字符"},
      {"a\x80z", "文本在第1字节处含有GBK无法表示的字符"},
  };
  // Offsets count UTF-8 bytes from zero: "ab" puts the emoji at 2, and 中 takes three bytes, so the
  // cut-off sequence after it starts at 3.
  for (const auto& [text, error] : refused) {
    auto gbk = Utf8ToGbk(text);
    ASSERT_FALSE(gbk) << text;
    EXPECT_EQ(gbk.error().message, error);
  }
}

TEST(PathCompare, IgnoresCaseAsTheFileSystemDoes) {
  EXPECT_TRUE(SamePathText(L"Orvik.exe", L"ORVIK.EXE"));
  EXPECT_TRUE(SamePathText(L"file\\V1.2\\Setup", L"FILE\\v1.2\\setup"));
  EXPECT_FALSE(SamePathText(L"orvik.exe", L"orvik.ex"));
  EXPECT_TRUE(IsWithinFolder(L"C:\\Orvik\\file", L"c:\\orvik\\FILE\\1.0\\pos\\setup.exe"));
  // `files` begins with the text `file` but is a different folder, so a bare prefix match is not
  // enough.
  EXPECT_FALSE(IsWithinFolder(L"C:\\Orvik\\file", L"C:\\Orvik\\files\\x"));
  EXPECT_FALSE(IsWithinFolder(L"C:\\Orvik\\file", L"D:\\Orvik\\file\\x"));
}

TEST(OdbcDriver, DefaultIsAMicrosoftDriver) {
  const std::string driver = DefaultOdbcDriver();
  EXPECT_TRUE(driver == "ODBC Driver 17 for SQL Server" || driver == "SQL Server") << driver;
  Settings settings;
  // Decoding an empty object must leave the default driver already in `settings` untouched.
  ASSERT_TRUE(DecodeConfig("{}", settings));
  EXPECT_EQ(settings.Deployment.OdbcDriver, driver) << "a config.json naming no driver keeps the platform's";
}

// Windows' driver manager says IM002 for a driver it does not know (Wine's knows none).
TEST(OdbcDriver, AMissingDriverIsToldApartFromAnUnreachableServer) {
  auto missing = OdbcConnection::Open("DRIVER={No Such Driver};SERVER=127.0.0.1,1;");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().IsDriverMissing()) << missing.error().message;
}

TEST(CommandLine, ArgumentsArriveAsUtf8WhateverTheCodePage) {
  test::ScratchFolder folder;
  std::error_code ec;
  const fs::path self = RunningExecutablePath(ec);
  const fs::path written = folder.path() / "arguments.txt";
  std::wstring commandLine = L"\"" + self.wstring() + L"\" --write-arguments \"" + written.wstring() +
                             L"\" \"收银台 KELVO\" -debug";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(self.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                             &process));
  // The child has to finish writing before the file is read. The wait's result is not checked, so
  // a timeout would surface in the comparison below.
  WaitForSingleObject(process.hProcess, 30000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // The quoted argument stays whole despite its space. Line ends are bare `\n` because the child
  // writes, and ReadFile reads, in binary mode.
  EXPECT_EQ(ReadFile(written), "收银台 KELVO\n-debug\n");
}

}  // namespace
}  // namespace orvik
