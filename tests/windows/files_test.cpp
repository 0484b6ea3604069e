// Files on Windows: handles other programs hold, paths with drive letters, any case and any
// length.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/file_tree_path.h"
#include "config/ini_file.h"
#include "config/parse_db_file.h"
#include "log/log_file_path.h"
#include "log/log_output.h"
#include "log/log_tail.h"
#include "log/logger.h"
#include "platform/new_file.h"
#include "support/scratch_folder.h"
#include "windows/windows_files.h"
#include "update/move_content.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;

// Runs the test with the scratch folder as the working directory, as the agent runs in its own.
class InScratchFolder : public testing::Test {
 protected:
  test::ScratchFolder folder_{test::ScratchFolder::Enter::Yes};
};

// Every download is written into a file made new; the C++ library's own exclusive open fails here.
TEST_F(InScratchFolder, ANewFileIsMadeOnceAndANameAlreadyHeldIsRefused) {
  const fs::path name(u8"新包.rar.part-1");
  std::error_code ec;
  {
    FileHandle file = CreateNewFile(name, ec);
    ASSERT_TRUE(file) << ec.message();
    EXPECT_EQ(std::fwrite("body", 1, 4, file.get()), 4u);
  }
  EXPECT_EQ(ReadFile(name), "body");
  EXPECT_FALSE(CreateNewFile(name, ec));
  EXPECT_EQ(ec, std::errc::file_exists);
  EXPECT_EQ(ReadFile(name), "body");
}

TEST_F(InScratchFolder, TheLogStaysWritableWhileAnotherProgramReadsIt) {
  LogOutput output;
  ASSERT_TRUE(output.UseDailyFile());
  output.Write("info\tfirst entry");
  const fs::path file = LogFileFullPathFor(std::chrono::system_clock::now());
  // As a log viewer holds it: reading, letting others write.
  HANDLE viewer = CreateFileW(fs::path(file).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
  output.Write("info\tsecond entry");
  const std::string tail = GetLastLines(file, 10);
  CloseHandle(viewer);
  EXPECT_NE(tail.find("first entry"), std::string::npos) << tail;
  EXPECT_NE(tail.find("second entry"), std::string::npos) << tail;
}

TEST_F(InScratchFolder, PruningLeavesALogHeldOpenForALaterStart) {
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(96);
  for (const char* name : {"synclogs/log20240101.log", "synclogs/log20240102.log"}) {
    WriteFile(name, "old\n");
    fs::last_write_time(name, old);
  }
  {
    HeldOpen held("synclogs/log20240101.log");
    ASSERT_TRUE(held.ok());
    ClearLogsBeforeDay();
    EXPECT_TRUE(fs::exists("synclogs/log20240101.log"));
    EXPECT_FALSE(fs::exists("synclogs/log20240102.log"));
  }
  ClearLogsBeforeDay();
  EXPECT_FALSE(fs::exists("synclogs/log20240101.log"));
}

TEST_F(InScratchFolder, SystemIniBesideKelvoNamesTheDatabaseBeforeAWindowsPath) {
  fs::create_directories("KELVO\\Orvik");
  WriteFile("KELVO\\System.ini",
            "[DataBase]\r\nFile=PC01\\SQLEXPRESS:ShopDB:D:\\KELVO\\Data\\Shop.mdf\r\nUserName=AB\r\n");
  fs::current_path("KELVO\\Orvik");
  auto ini = IniFile::Load("..\\System.ini");
  ASSERT_TRUE(ini) << ini.error().message;
  auto location = parseDbFile(ini->Get("DataBase", "File"));
  ASSERT_TRUE(location) << location.error().message;
  EXPECT_EQ(location->Server, "PC01\\SQLEXPRESS");
  EXPECT_EQ(location->Port, 1433);
  EXPECT_EQ(location->DbName, "ShopDB");
}

// A package folder whose files are being sent by "/file/" while a new version is unpacked.
TEST_F(InScratchFolder, APackageFileInUseKeepsItsOldEntryWhole) {
  WriteFile("file\\1.0\\pos\\setup.exe", "old setup");
  WriteFile("file\\1.0\\pos\\data\\a.txt", "old a");
  WriteFile("file\\1.0\\pos\\data\\b.txt", "old b");
  WriteFile("unpacked\\data\\a.txt", "new a");
  WriteFile("unpacked\\setup.exe", "new setup");
  {
    HeldOpen sendingFile("file\\1.0\\pos\\setup.exe");
    ASSERT_TRUE(sendingFile.ok());
    auto moved = MoveContent("unpacked", "file\\1.0\\pos");
    ASSERT_FALSE(moved);
    EXPECT_NE(moved.error().message.find("无法替换"), std::string::npos) << moved.error().message;
    EXPECT_EQ(ReadFile("file\\1.0\\pos\\setup.exe"), "old setup");
  }
  {
    // A file in use inside a folder entry: the folder is replaced whole or kept whole.
    WriteFile("unpacked\\setup.exe", "new setup");
    HeldOpen sendingFromFolder("file\\1.0\\pos\\data\\a.txt");
    ASSERT_TRUE(sendingFromFolder.ok());
    if (MoveContent("unpacked", "file\\1.0\\pos")) {
      EXPECT_EQ(ReadFile("file\\1.0\\pos\\data\\a.txt"), "new a");
      EXPECT_FALSE(fs::exists("file\\1.0\\pos\\data\\b.txt"));
    } else {
      EXPECT_EQ(ReadFile("file\\1.0\\pos\\data\\a.txt"), "old a");
      EXPECT_EQ(ReadFile("file\\1.0\\pos\\data\\b.txt"), "old b");
    }
  }
  // Once the downloads are done the next attempt replaces everything; nothing is left beside.
  ASSERT_TRUE(MoveContent("unpacked", "file\\1.0\\pos"));
  EXPECT_EQ(ReadFile("file\\1.0\\pos\\setup.exe"), "new setup");
  EXPECT_EQ(ReadFile("file\\1.0\\pos\\data\\a.txt"), "new a");
  int besides = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("file\\1.0")) ++besides;
  EXPECT_EQ(besides, 1);
}

TEST_F(InScratchFolder, FileRequestsFindTheirFileInAnyCase) {
  WriteFile("file\\1.0\\POS\\Setup.exe", "setup");
  const fs::path root = fs::canonical("file");
  auto found = FileTreePath(root, "1.0/pos/SETUP.EXE");
  ASSERT_TRUE(found);
  EXPECT_EQ(ReadFile(*found), "setup");
  EXPECT_FALSE(FileTreePath(root, "../FILE/../System.ini"));
}

TEST_F(InScratchFolder, PathsLongerThan260CharactersWork) {
  fs::path deep = folder_.path();
  while (deep.native().size() <= 300) deep /= std::string(40, 'x') + "收银";
  WriteFile("unpacked\\pos\\setup.exe", "setup");
  fs::create_directories(deep);
  ASSERT_TRUE(MoveContent("unpacked", deep));
  EXPECT_EQ(ReadFile(deep / "pos" / "setup.exe"), "setup");
}

}  // namespace
}  // namespace orvik
