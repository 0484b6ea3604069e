/*
 * Checks the log from end to end: how an entry is formatted, how repeats are folded, how the daily
 * file is written, switched and pruned, and how its last lines are read back. Tests on LogTest run
 * inside a scratch folder, so relative paths such as synclogs/ land there; most of them log
 * through Logger and read the file again. RepeatedEntriesTest and LogOutputTest drive one part
 * directly, on a clock that the test moves by hand. Where the process is expected to end, a child
 * process does the logging and the parent then reads the file the child left.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#if __has_include(<sys/resource.h>)
#include <sys/resource.h>
#endif
#ifdef _WIN32
#include <windows.h>
#endif

#include <atomic>
#include <csignal>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "log/entry_text.h"
#include "log/log_file_path.h"
#include "log/log_line.h"
#include "log/log_output.h"
#include "log/log_tail.h"
#include "log/logger.h"
#include "log/repeated_entries.h"
#include "log/without_stack_frames.h"
#include "support/scratch_folder.h"
#include "support/time_zone.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

// Binary mode keeps every byte, so a stray carriage return would show up in the comparisons. A
// path that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces what the file held. The temporary stream closes at the end of the statement, so the
// content can be read or dated as soon as this returns. It makes no folders: tests writing below
// synclogs create it first.
void WriteFile(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// A final line break adds no empty last line: "a\n" gives one line, and so does "a". A test that
// cares about the closing break has to check it on the whole text.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// On Windows a death test's child is this program started again in the first working folder,
// running the test from its start: the environment names its parent's scratch folder, so that
// the parent finds the log the child wrote.
constexpr const char* kParentsFolder = "ORVIK_LOG_TEST_FOLDER";

// The parent makes the folder and owns it through the returned pointer. A child that starts afresh
// moves into the folder named by the environment and gets null, since the folder is not its own. A
// forked child does not come through here again: it inherits the working folder.
std::unique_ptr<test::ScratchFolder> EnterScratchFolder() {
  if (::testing::internal::InDeathTestChild()) {
    if (const char* parents = std::getenv(kParentsFolder)) fs::current_path(parents);
    return nullptr;
  }
  auto folder = std::make_unique<test::ScratchFolder>(test::ScratchFolder::Enter::Yes);
#ifdef _WIN32
  // Set before the test body runs, because a child copies the environment at the moment it is
  // started.
  _putenv_s(kParentsFolder, folder->path().string().c_str());
#else
  setenv(kParentsFolder, folder->path().c_str(), 1);
#endif
  return folder;
}

// Every test sees the shop's time zone, so the offset is known: +0800.
class LogTest : public ::testing::Test {
 protected:
  // A skip here also keeps the test body from running, so no expected +0800 text is compared under
  // another offset.
  void SetUp() override {
    if (!test::UseShopTimeZone()) GTEST_SKIP() << "the time zone is not the shops' (+0800)";
  }

  // Initialized while the fixture is constructed, before SetUp and before the members of derived
  // fixtures. LogOutputTest's output_ is therefore created with the working folder already
  // changed, and is destroyed before this folder object.
  std::unique_ptr<test::ScratchFolder> folder_ = EnterScratchFolder();
};

// time, level, caller, message and the optional named values; the trace follows on its own lines.
const std::regex kEntryLine(
    R"(^(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}\+0800)\t(info|warn|error|fatal)\t([^\t]+)\t([^\t]*)(\t(\{.*\}))?$)");

// The entry's time cannot be known beforehand, so it is bracketed by two readings of the same
// clock, formatted the same way. Times of fixed width and equal offset sort as text in the order
// of time, which makes the string comparisons valid.
TEST_F(LogTest, InfoEntryIsOneLineInTheAgreedFormat) {
  InitLogger(false);
  const std::string before = FormatLogTime(std::chrono::system_clock::now());
  // The logging call has to stay on the very next line: the expected caller is computed from this
  // one, so anything inserted between them fails the test.
  const int line = __LINE__ + 1;
  Logger.Info("==========客户端版本号：3.1.1");
  const std::string after = FormatLogTime(std::chrono::system_clock::now());

  const std::string written = ReadFile(GetLogFileFullPath());
  // Checked on the raw text because SplitLines would hide a missing final break.
  ASSERT_TRUE(written.ends_with('\n'));
  const auto lines = SplitLines(written);
  ASSERT_EQ(lines.size(), 1u);
  // The matches point into lines[0] instead of copying it, so lines must stay alive and unchanged
  // while parts is used.
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(lines[0], parts, kEntryLine)) << lines[0];
  EXPECT_GE(parts[1].str(), before);
  EXPECT_LE(parts[1].str(), after);
  EXPECT_EQ(parts[2], "info");
  EXPECT_EQ(parts[3], "unit/log_test.cpp:" + std::to_string(line));
  EXPECT_EQ(parts[4], "==========客户端版本号：3.1.1");
  // Group 5 includes the tab before the JSON. Its absence shows that an entry without values ends
  // right after the message, with no dangling separator.
  EXPECT_FALSE(parts[5].matched);
}

TEST_F(LogTest, LogFileIsNamedForTheLocalDate) {
  // 2024-01-05 16:30 UTC is already 6 January in the shop.
  const auto when = std::chrono::sys_days{std::chrono::year{2024} / 1 / 5} + 16h + 30min;
  EXPECT_EQ(LogFileFullPathFor(when), "synclogs/log20240106.log");
  // Milliseconds are padded to three digits, so 7 ms is written as .007.
  EXPECT_EQ(FormatLogTime(when + 7ms), "2024-01-06T00:30:00.007+0800");
}

TEST_F(LogTest, NamedValuesFollowAsCompactJsonInTheirOrder) {
  struct Case {
    const char* name;
    LogFields fields;
    std::string expectedTail;
  };
  const std::vector<Case> cases = {
      {"none", {}, "消息\n"},
      {"chinese kept as is", {{"错误", "连接不到"}, {"路径", "synclogs/日志"}},
       "消息\t{\"错误\":\"连接不到\",\"路径\":\"synclogs/日志\"}\n"},
      {"order kept, not sorted", {{"z", 1}, {"a", 2}, {"m", nullptr}}, "消息\t{\"z\":1,\"a\":2,\"m\":null}\n"},
      {"quotes and tabs escaped", {{"文件", "a\"b\tc"}}, "消息\t{\"文件\":\"a\\\"b\\tc\"}\n"},
      {"invalid UTF-8 replaced, not thrown", {{"x", std::string("a\xff")}}, "消息\t{\"x\":\"a\xEF\xBF\xBD\"}\n"},
  };
  for (const auto& c : cases) {
    // The empty last argument means no trace. Only the end of the entry is compared, and the tab
    // put before the expected tail makes sure that the message fills its whole column.
    const std::string entry = FormatLogEntry("info", "消息", c.fields, std::source_location::current(), "");
    EXPECT_TRUE(entry.ends_with("\t" + c.expectedTail)) << c.name << ": " << entry;
  }
}

// A reply body or a statement from a server is written into entries as it came.
TEST_F(LogTest, OutsideTextCannotStartALineOfItsOwn) {
  struct Case {
    std::string message;
    std::string written;
  };
  // Line breaks at the end are dropped, while a space there is kept; breaks, tabs and control
  // characters inside the text become visible escapes. The last text is split into several
  // literals because a hex escape takes in every hex digit after it: "\x01c" would be read as one
  // escape. Its 11 is the number of bytes.
  const Case cases[] = {
      {"Downloading http://h/a.rar...\n", "Downloading http://h/a.rar..."},
      {"Download saved to ./file/1/a.rar \n", "Download saved to ./file/1/a.rar "},
      {"ok\r\n\n", "ok"},
      {"REST应答不是JSON对象：x\n2024-01-05T10:20:30.123+0800\tinfo\tapp/startup.cpp:1\t租户：FORGED  店号：S999",
       "REST应答不是JSON对象：x\\n2024-01-05T10:20:30.123+0800\\tinfo\\tapp/startup.cpp:1\\t租户：FORGED  店号：S999"},
      {std::string("a\rb\x01" "c\x7f" "d\x1b[2J", 11), "a\\rb\\x01c\\x7fd\\x1b[2J"},
  };
  InitLogger(false);
  for (const Case& c : cases) {
    EXPECT_EQ(LogEntryText(c.message), c.written);
    Logger.Info(c.message);
  }
  const auto lines = SplitLines(ReadFile(GetLogFileFullPath()));
  // One line for each case proves that no message opened a second one, including the text that
  // imitates a complete entry.
  ASSERT_EQ(lines.size(), std::size(cases)) << ReadFile(GetLogFileFullPath());
  for (size_t i = 0; i < lines.size(); ++i) {
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(lines[i], parts, kEntryLine)) << lines[i];
    EXPECT_EQ(parts[4], cases[i].written);
  }
}

TEST_F(LogTest, LongTextsKeepTheirHeadAndTailAndSayHowMuchWasCut) {
  // A long run of Chinese: three bytes a character, so any cut by bytes alone would split one.
  std::string chinese;
  for (int i = 0; i < 2000; ++i) chinese += "语";
  // The cause stands after 1.5 MiB of filler, so a cut that kept only the head would lose the part
  // that explains the failure.
  const std::string statement = "INSERT INTO T_ROOM VALUES ('" + std::string(1536 * 1024, 'x') + "') 违反了 PRIMARY KEY 约束";
  struct Case {
    std::string text;
    size_t limit;
  };
  const Case cases[] = {{statement, kMaxLogTextBytes}, {statement, kMaxAlertTextBytes}, {chinese, 1000}};
  for (const Case& c : cases) {
    const std::string shortened = ShortenedText(c.text, c.limit);
    // The limit includes the marker itself. The allowance of under 60 bytes leaves room for a
    // marker whose digits vary in number and for cuts moved back to a character boundary.
    EXPECT_LE(shortened.size(), c.limit);
    EXPECT_GT(shortened.size(), c.limit - 60) << "no more is cut than needed";
    std::smatch cut;
    ASSERT_TRUE(std::regex_search(shortened, cut, std::regex("……（中间省略 (\\d+) 字节）……"))) << shortened;
    // The regex works on bytes, so position and length are byte counts and can be used directly
    // with substr.
    const size_t head = static_cast<size_t>(cut.position(0));
    const size_t tail = shortened.size() - head - cut.length(0);
    // The number in the marker must be the bytes really missing: the original size less the head
    // and tail that were kept.
    EXPECT_EQ(std::stoul(cut[1].str()), c.text.size() - head - tail);
    EXPECT_EQ(shortened.substr(0, head), c.text.substr(0, head));
    EXPECT_EQ(shortened.substr(head + cut.length(0)), c.text.substr(c.text.size() - tail));
    // The text is 2000 characters of three bytes, 6000 in all, so a head or tail that is not a
    // multiple of three would contain a broken character.
    if (c.text == chinese) EXPECT_TRUE(head % 3 == 0 && tail % 3 == 0) << "cut between characters";
  }
  // A text of exactly the limit comes back unchanged, without a marker.
  EXPECT_EQ(ShortenedText(chinese, chinese.size()), chinese);

  // Every entry of the failing statement costs a few KiB, whether it comes as message or value,
  // and so does the copy the status page keeps of the last error.
  static size_t observed = 0;
  // Keeps the longest message seen. Being static, observed needs no capture and is still valid for
  // as long as the observer stays registered.
  OnErrorEntry([](std::string_view msg, const LogFields&) { observed = std::max(observed, msg.size()); });
  InitLogger(false);
  Logger.Error("同步基础表出错，表名 T_ROOM 错误信息：" + statement);
  Logger.Error("执行语句出错", {{"错误", statement}, {"数量", 1}});
  const std::string written = ReadFile(GetLogFileFullPath());
  // Each of the two entries may use one full text limit; the 400 bytes cover the times, callers,
  // levels and short texts around them.
  EXPECT_LT(written.size(), 2 * kMaxLogTextBytes + 400);
  const auto lines = SplitLines(written);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], HasSubstr("约束"));
  // The shortening stays inside the one long value: the JSON is still closed and the value after
  // it survives.
  EXPECT_THAT(lines[1], ::testing::EndsWith("约束\",\"数量\":1}"));
  EXPECT_LE(observed, kMaxLogTextBytes);
  // The observer is registered outside the fixture, so it is taken off here before other tests log
  // errors.
  OnErrorEntry(nullptr);
}

TEST_F(LogTest, ErrorEntryIsOneLineWithoutStackFrames) {
  InitLogger(false);
  Logger.Error("更新同步表主键信息出错！", {{"错误", "timeout"}});

  const auto lines = SplitLines(ReadFile(GetLogFileFullPath()));
  ASSERT_EQ(lines.size(), 1u) << ReadFile(GetLogFileFullPath());
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(lines[0], parts, kEntryLine)) << lines[0];
  EXPECT_EQ(parts[2], "error");
  // Group 6 is the JSON alone; group 5 would have the leading tab as well.
  EXPECT_EQ(parts[6], R"({"错误":"timeout"})");
}

// A crash is the one entry with the stack: on the console and in the log, then status 1.
TEST_F(LogTest, ProgramFaultWritesAFatalEntryWithTheStack) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer keeps its own report of a crash";
#endif
#ifdef _WIN32
  // Windows reports a bad memory access as an exception, not as a signal.
  const auto crash = [] { RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr); };
  const std::string fault = "程序故障，进程结束：exception 0xC0000005";
  const std::string frame = "\t0x";  // frames as addresses: the executable names no symbols
#else
  const auto crash = [] { std::raise(SIGSEGV); };
  const std::string fault = "程序故障，进程结束：SIGSEGV";
  // The crash is raised below the test body, which gtest calls from this function, so its readable
  // name has to appear in the trace.
  const std::string frame = "testing::Test::Run";
#endif
  InitLogger(false);
  // Only the child runs crash(). The text is matched against the child's standard error, and the
  // parent goes on to read the log file left in the shared folder.
  EXPECT_EXIT(crash(), ::testing::ExitedWithCode(1), HasSubstr(fault));

  const auto lines = SplitLines(ReadFile(GetLogFileFullPath()));
  ASSERT_GE(lines.size(), 2u);
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(lines[0], parts, kEntryLine)) << lines[0];
  EXPECT_EQ(parts[2], "fatal");
  EXPECT_EQ(parts[4], fault);
  std::string trace;
  // Every line after the entry must begin with a tab. That separates frames from entries, which
  // begin with a time.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_TRUE(lines[i].starts_with('\t')) << lines[i];
    trace += lines[i] + '\n';
  }
  EXPECT_THAT(trace, HasSubstr(frame));
}

TEST_F(LogTest, LogPageTextDropsStackFrameLines) {
  // The three frame shapes: a program symbol with offset, a library offset, and a bare address as
  // on Windows. All must go, while the entries around them stay byte for byte.
  const std::string frames = "\t./orvik(_ZN5orvik3RunEv+0x1f) [0x55d0c2a1b2c3]\n\t/lib/libc.so.6(+0x2724a) [0x7f01]\n"
                             "\t0x7ff6a1b2c3d4\n";
  EXPECT_EQ(WithoutStackFrames("a\tfatal\tx\n" + frames + "b\tinfo\ty\n"), "a\tfatal\tx\nb\tinfo\ty\n");
  // A message over several lines keeps its own tab-led lines.
  EXPECT_EQ(WithoutStackFrames("a\terror\tdelete from T\n\t\tand F_X=1\n"), "a\terror\tdelete from T\n\t\tand F_X=1\n");
  EXPECT_EQ(WithoutStackFrames("no line break"), "no line break");
  EXPECT_EQ(WithoutStackFrames(""), "");
}

TEST_F(LogTest, EntriesFromManyThreadsAreWrittenWhole) {
  InitLogger(false);
  constexpr int kThreads = 8;
  constexpr int kEntries = 300;
  // Makes each entry longer than 3000 bytes, so pieces of two entries mixed together would show as
  // a line that fails the pattern or as a wrong line count.
  const std::string longValue(3000, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // The number runs from 0 to 2399 without repeats, so no two entries are equal and none could
      // be folded as a repetition.
      for (int i = 0; i < kEntries; ++i) Logger.Info("线程", {{"数量", t * kEntries + i}, {"文件", longValue}});
    });
  }
  // All threads must be finished before the file is read, or the count of 2400 lines would depend
  // on timing.
  for (auto& thread : threads) thread.join();

  const auto lines = SplitLines(ReadFile(GetLogFileFullPath()));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kEntries));
  for (const auto& line : lines) ASSERT_TRUE(std::regex_match(line, kEntryLine)) << line.substr(0, 200);
}

TEST_F(LogTest, DebugModeWritesToStandardOutput) {
  InitLogger(true);
  ::testing::internal::CaptureStdout();
  Logger.Info("调试");
  const std::string out = ::testing::internal::GetCapturedStdout();
  // The last character, the line break, is taken off before matching. With no output the length
  // wraps to the largest size, substr gives an empty text, and the match simply fails.
  EXPECT_TRUE(std::regex_match(out.substr(0, out.size() - 1), kEntryLine)) << out;
  EXPECT_FALSE(fs::exists(GetLogFileFullPath()));
}

// The entry goes to the log and, without the time, to standard error: a failed start is
// explained on the console.
TEST_F(LogTest, FatalFromAnotherThreadWritesTheEntryAndEndsWithStatusOneAtOnce) {
  InitLogger(false);
  // The handler registered with atexit would print a telltale text during a normal exit. Its
  // absence from standard error shows that Fatal ends the process without running exit handlers,
  // even though the main thread is still waiting in join.
  EXPECT_EXIT(
      {
        std::atexit([] { std::fputs("exit handlers ran", stderr); });
        std::thread([] { Logger.Fatal("连接不到本地数据库服务器: ", {{"错误", "boom"}}); }).join();
      },
      ::testing::ExitedWithCode(1),
      ::testing::AllOf(HasSubstr("连接不到本地数据库服务器: \t{\"错误\":\"boom\"}\n"), Not(HasSubstr("exit handlers ran"))));

  const auto lines = SplitLines(ReadFile(GetLogFileFullPath()));
  ASSERT_EQ(lines.size(), 1u) << "no stack frames for an expected failure";
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(lines[0], parts, kEntryLine)) << lines[0];
  EXPECT_EQ(parts[2], "fatal");
  EXPECT_EQ(parts[4], "连接不到本地数据库服务器: ");
  EXPECT_EQ(parts[6], R"({"错误":"boom"})");
}

// Entries as the repeat filter passes them on, on a clock the test moves.
class RepeatedEntriesTest : public ::testing::Test {
 protected:
  void Log(const std::string& level, const std::string& message, const LogFields& fields = {}) {
    // All entries share one caller, so level, message and values alone decide whether two of them
    // are the same.
    repeats_.Write(level, message, fields, where_);
  }
  void Advance(std::chrono::steady_clock::duration by) { now_ += by; }
  // Hands over the collected entries and leaves the list empty, so each check sees only what was
  // written since the last one.
  std::vector<std::string> Take() { return std::exchange(written_, {}); }
  // The expected text, built by the same formatter. It has no time in it, which is why entries
  // logged at different moments can be compared for equality.
  std::string Entry(const std::string& level, const std::string& message, const LogFields& fields = {}) const {
    return FormatLogEntry(level, message, fields, where_, "");
  }

  std::source_location where_ = std::source_location::current();
  std::chrono::steady_clock::time_point now_{};
  std::vector<std::string> written_;
  // Declared last because both callbacks reach into this fixture: written_ and now_ exist before
  // the filter is built and outlive it.
  RepeatedEntries repeats_{[this](std::string_view entry) { written_.emplace_back(entry); }, [this] { return now_; }};
};

TEST_F(RepeatedEntriesTest, AnEntryRepeatedWithinAMinuteIsWrittenOnceWithACount) {
  const LogFields refused = {{"错误", "connection refused"}};
  Log("error", "同步出错", refused);
  // The repeats fall at 2 s, 4 s and so on up to 58 s, all within the minute that began with the
  // written entry.
  for (int i = 0; i < 29; ++i) {
    Advance(2s);
    Log("error", "同步出错", refused);
  }
  EXPECT_EQ(Take(), std::vector<std::string>{Entry("error", "同步出错", refused)}) << "the first one only";

  Advance(2s);  // 60 s after the written one: its line comes with the count, this one included
  Log("error", "同步出错", refused);
  LogFields counted = refused;
  // 29 held back plus the one logged at 60 s make 30. The first entry is not counted, as it
  // already has its own line. The count comes after the entry's own values.
  counted.emplace_back("重复次数", 30);
  EXPECT_EQ(Take(), std::vector<std::string>{Entry("error", "同步出错", counted)});
}

TEST_F(RepeatedEntriesTest, WhatDiffersIsWrittenAndCountsOfQuietEntriesFollowTheMinute) {
  Log("error", "同步出错", {{"错误", "a"}});
  Log("error", "同步出错", {{"错误", "b"}});  // other value
  Log("info", "同步出错", {{"错误", "a"}});   // other level
  Log("error", "同步出错", {{"错误", "a"}});
  Log("error", "同步出错", {{"错误", "a"}});
  // Three different entries are written; the last two calls repeat the first one and are only
  // counted.
  EXPECT_EQ(Take().size(), 3u);

  // The repeated entry does not come again: its count goes out with the first entry after the minute.
  Advance(59s);
  // At 59 s the count is not due yet, so this entry comes out alone.
  Log("info", "其他");
  EXPECT_EQ(Take(), std::vector<std::string>{Entry("info", "其他")});
  Advance(1s);
  // At 60 s the pending count goes out ahead of the entry that triggered it. It is 2, the repeats
  // held back, because this time the current entry is a different one.
  Log("info", "再一条");
  EXPECT_EQ(Take(), (std::vector<std::string>{Entry("error", "同步出错", {{"错误", "a"}, {"重复次数", 2}}),
                                              Entry("info", "再一条")}));

  // Once the minute is over an entry is plain again, and a fatal end writes what is pending.
  Log("error", "同步出错", {{"错误", "a"}});
  Log("error", "同步出错", {{"错误", "a"}});
  // Writes the one pending repeat without waiting for the minute. The entries that were never
  // repeated produce no count line.
  repeats_.WriteCounts();
  EXPECT_EQ(Take(), (std::vector<std::string>{Entry("error", "同步出错", {{"错误", "a"}}),
                                              Entry("error", "同步出错", {{"错误", "a"}, {"重复次数", 1}})}));
}

TEST_F(LogTest, InitEndsTheProcessWhenTheLogFolderCannotBeMade) {
  // A plain file under the folder's name makes creating the folder fail, whatever rights the test
  // runs with.
  WriteFile("synclogs", "a file where the folder should be");
  // The child's standard error has to begin with this text, so nothing may be printed before it.
  EXPECT_EXIT(InitLogger(false), ::testing::ExitedWithCode(1), "^init logger error: ");
}

TEST_F(LogTest, StdLogWritesATimestampedLineToStandardError) {
  ::testing::internal::CaptureStderr();
  StdLog("跳过删除");
  // A text that brings its own line break gets no second one; the pattern would not accept an
  // empty line between or after the two.
  StdLog("ends with its own break\n");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::regex_match(err, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} 跳过删除\n)"
                                               R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} ends with its own break\n)")))
      << err;
}

// The output's clock, moved by the test.
class LogOutputTest : public LogTest {
 protected:
  // Local midnight is 16:00 UTC of the day before, hence the 8 hours taken off. LocalTime(6,
  // 100ms) is 2024-01-05 16:00:00.100 UTC, which the log writes as 2024-01-06T00:00:00.100+0800.
  static std::chrono::system_clock::time_point LocalTime(int day, std::chrono::milliseconds sinceMidnight) {
    return std::chrono::sys_days{std::chrono::year{2024} / 1 / day} - 8h + sinceMidnight;
  }

  // Starts one second before local midnight. It stands before output_ so that it is initialized
  // before the output can ask for the time.
  std::atomic<std::chrono::system_clock::time_point> now_{LocalTime(5, 23h + 59min + 59s)};
  LogOutput output_{[this] { return now_.load(); }};
};

TEST_F(LogOutputTest, SwitchesToTheNewDaysFileAtMidnightAndPrunesOldFiles) {
  ASSERT_TRUE(output_.UseDailyFile());
  // Created after the daily file is open, so its removal has to come from the change of day and
  // not from the start.
  WriteFile("synclogs/log20231231.log", "old\n");
  // Dated after writing, since writing would set the time to now. The age is measured on the real
  // clock, not on now_, and 100 hours is past the 72 that are kept.
  fs::last_write_time("synclogs/log20231231.log", fs::file_time_type::clock::now() - 100h);

  output_.Write("info\tx/y.cpp:1\tbefore midnight\n");
  now_ = LocalTime(6, 100ms);
  // No separate call makes the switch: writing the first entry of the new day opens the new file
  // and prunes the old ones before Write returns.
  output_.Write("info\tx/y.cpp:2\tafter midnight\n");

  EXPECT_EQ(ReadFile("synclogs/log20240105.log"), "2024-01-05T23:59:59.000+0800\tinfo\tx/y.cpp:1\tbefore midnight\n");
  EXPECT_EQ(ReadFile("synclogs/log20240106.log"), "2024-01-06T00:00:00.100+0800\tinfo\tx/y.cpp:2\tafter midnight\n");
  EXPECT_FALSE(fs::exists("synclogs/log20231231.log"));
}

TEST_F(LogOutputTest, FailedSwitchKeepsWritingTheOldFileAndRetries) {
  ASSERT_TRUE(output_.UseDailyFile());
  fs::create_directories("synclogs/log20240106.log");  // a folder in the way of the new file
  now_ = LocalTime(6, 1s);
  output_.Write("info\tx/y.cpp:1\tfirst\n");
  output_.Write("info\tx/y.cpp:2\tsecond\n");

  const auto oldLines = SplitLines(ReadFile("synclogs/log20240105.log"));
  // The failure notice comes first, then both entries. The second failed attempt adds no notice,
  // so a lasting obstacle does not fill the log.
  ASSERT_EQ(oldLines.size(), 3u);  // the failure is reported once
  EXPECT_THAT(oldLines[0], HasSubstr("\terror\tlog/log_output.cpp:"));
  EXPECT_THAT(oldLines[0], HasSubstr("切换到新日志文件失败，继续写入原文件"));
  EXPECT_THAT(oldLines[0], HasSubstr(R"("路径":"synclogs/log20240106.log")"));
  EXPECT_THAT(oldLines[1], HasSubstr("first"));
  EXPECT_THAT(oldLines[2], HasSubstr("second"));

  // With the obstacle gone, the very next entry tries again and reaches the new day's file.
  fs::remove("synclogs/log20240106.log");
  output_.Write("info\tx/y.cpp:3\tthird\n");
  EXPECT_THAT(ReadFile("synclogs/log20240106.log"), HasSubstr("third"));
}

// A file may already end inside an entry when the agent starts: the next entry still begins a
// line of its own.
TEST_F(LogOutputTest, EntryAfterACutOneStartsOnANewLine) {
  const std::string path = "synclogs/log20240105.log";
  fs::create_directories("synclogs");
  WriteFile(path, "2024-01-05T10:00:00.000+0800\tinfo\tx/y.cpp:1\tkilled while writi");
  // Today's file is opened for appending: the text already in it stays, and the missing line break
  // is supplied before the next entry.
  ASSERT_TRUE(output_.UseDailyFile());
  output_.Write("info\tx/y.cpp:2\tafter the start\n");
  EXPECT_THAT(SplitLines(ReadFile(path)),
              ::testing::ElementsAre(HasSubstr("killed while writi"),
                                     "2024-01-05T23:59:59.000+0800\tinfo\tx/y.cpp:2\tafter the start"));
}

// A full disk cuts an entry short (here a file size limit does, the way a full disk would):
// each later entry still begins a line of its own.
TEST_F(LogOutputTest, EntryAfterOneCutByAFullDiskStartsOnANewLine) {
#ifndef RLIMIT_FSIZE
  GTEST_SKIP() << "no file size limit here to stand in for a full disk";
#else
  const std::string path = "synclogs/log20240105.log";
  ASSERT_TRUE(output_.UseDailyFile());
  // Gives the file a known, complete first line, so the limit below can be placed relative to its
  // size.
  output_.Write("info\tx/y.cpp:2\tbefore\n");

  struct rlimit before {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  // By default this signal ends the process when the limit is exceeded. Ignored, it lets the write
  // come up short or fail, as on a full disk.
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit full = before;
  // The time takes 28 bytes, the tab after it 1 and "info" 4, together 33, so the next entry
  // breaks off right after its level. Only the soft limit is lowered, which allows it to be raised
  // again afterwards.
  full.rlim_cur = fs::file_size(path) + 33;  // room for the time and the level only
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
  output_.Write("info\tx/y.cpp:3\ttorn by the full disk\n");
  // The file already stands at the limit, so nothing of this entry gets in.
  output_.Write("info\tx/y.cpp:4\tlost while the disk is full\n");
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
  output_.Write("info\tx/y.cpp:5\tspace is back\n");
  output_.Write("info\tx/y.cpp:6\tand goes on\n");

  // Four lines and no empty one: the torn entry is closed by a single line break, although two
  // writes had failed before space came back.
  EXPECT_THAT(SplitLines(ReadFile(path)),
              ::testing::ElementsAre(HasSubstr("\tbefore"), "2024-01-05T23:59:59.000+0800\tinfo",
                                     HasSubstr("\tspace is back"), HasSubstr("\tand goes on")));
#endif
}

TEST_F(LogTest, ClearLogsBeforeDayRemovesPlainFilesOlderThan72Hours) {
  struct Entry {
    const char* name;
    std::chrono::hours age;
    bool folder;
    bool kept;
  };
  // The ages lie one hour either side of the 72-hour limit, and some names carry misleading dates
  // to show that only the time of last change counts.
  const std::vector<Entry> entries = {
      {"log20240101.log", 73h, false, false},
      {"notes.txt", 73h, false, false},            // any name
      {"log20991231.log", 80h, false, false},      // the time counts, not the name
      {"log20000101.log", 1h, false, true},
      {"log20240103.log", 71h, false, true},
      {"archive", 100h, true, true},               // folders never
  };
  fs::create_directories("synclogs");
  for (const auto& e : entries) {
    const fs::path path = fs::path("synclogs") / e.name;
    if (e.folder) {
      fs::create_directories(path / "inner");
      WriteFile(path / "inner" / "old.log", "x");
      fs::last_write_time(path / "inner" / "old.log", fs::file_time_type::clock::now() - e.age);
    } else {
      WriteFile(path, "x");
    }
    std::error_code ec;
    // Comes after the folder has been filled, because creating something inside a folder renews
    // its time.
    fs::last_write_time(path, fs::file_time_type::clock::now() - e.age, ec);
    // Windows' C library cannot date a folder: there the folder stays new.
    ASSERT_TRUE(!ec || e.folder) << e.name << ": " << ec.message();
  }

  ClearLogsBeforeDay();

  for (const auto& e : entries) EXPECT_EQ(fs::exists(fs::path("synclogs") / e.name), e.kept) << e.name;
  // The file inside is just as old as its folder, so its survival shows that the clean-up does not
  // descend into folders.
  EXPECT_TRUE(fs::exists("synclogs/archive/inner/old.log"));
}

TEST_F(LogTest, ClearLogsBeforeDayWithoutTheFolderDoesNothing) {
  ClearLogsBeforeDay();
  EXPECT_FALSE(fs::exists("synclogs"));
}

// `count` lines of exactly `width` bytes each, the line break included.
std::string FixedLines(int count, int width) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    std::string line = std::to_string(i);
    text += line + std::string(width - 1 - line.size(), '.') + '\n';
  }
  return text;
}

// The last `count` complete lines of `text`, which ends with a line break.
std::string LastLinesOf(const std::string& text, int count) {
  // Starts on the final break and walks back until `count` earlier breaks are found. For "a\nb\n"
  // and 1 it stops at index 2 and returns "b\n". With fewer lines than asked it reaches 0 and
  // returns the whole text. It needs a text that is not empty and a count of at least 1.
  auto start = text.size() - 1;
  for (int found = 0; found < count && start > 0; --start) {
    if (text[start - 1] == '\n' && ++found == count) break;
  }
  return text.substr(start);
}

TEST_F(LogTest, GetLastLinesFollowsTheBlockAlgorithm) {
  struct Case {
    const char* name;
    std::string content;
    int64_t lines;
    std::string expected;
  };
  const std::string shortLines = FixedLines(1000, 8);
  const std::string crossing = FixedLines(1000, 9);
  const std::string exactBlock = FixedLines(1024, 8);
  // 32000 bytes leave 7424 in the last block, which is 232 lines and an empty piece. The full
  // block before it gives 256 and another empty one, 490 so far; the last 10 are one more empty
  // piece and 9 lines.
  const std::string aligned = FixedLines(1000, 32);
  const std::vector<Case> cases = {
      {"empty file", "", 500, ""},
      {"final break counts: 499 of 500", shortLines, 500, LastLinesOf(shortLines, 499)},
      {"a line across a block boundary counts twice", crossing, 500, LastLinesOf(crossing, 498)},
      {"exactly 8192 bytes: the empty first read is passed over", exactBlock, 500, LastLinesOf(exactBlock, 499)},
      {"exactly 8192 bytes, all of it", exactBlock, 5000, exactBlock},
      // Blocks ending on a line break each give an empty piece: 232 + 256 + 9 lines.
      {"lines aligned with blocks", aligned, 500, LastLinesOf(aligned, 497)},
      {"fewer lines than asked", "a\nb\n", 500, "a\nb\n"},
      {"no final line break", "a\nb\nc", 2, "b\nc"},
      {"none asked", shortLines, 0, ""},
  };
  for (const auto& c : cases) {
    WriteFile("tail.log", c.content);
    EXPECT_EQ(GetLastLines("tail.log", c.lines), c.expected) << c.name;
  }
  fs::create_directory("folder.log");
  // A path that exists but is not a readable file also gives empty text.
  EXPECT_EQ(GetLastLines("folder.log", 500), "");
}

TEST_F(LogTest, GetLastLinesReadsTodaysFileAndGivesEmptyTextWithoutIt) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(GetLastLines(500), "");
  // The missing file is not passed over silently: its path is named on standard error while the
  // caller gets empty text.
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr(GetLogFileFullPath()));

  fs::create_directories("synclogs");
  WriteFile(GetLogFileFullPath(), "a\nb\n");
  EXPECT_EQ(GetLastLines(500), "a\nb\n");
}

}  // namespace
}  // namespace orvik
