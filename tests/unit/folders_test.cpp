// Folder operations, each in a scratch working directory of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/scratch_folder.h"
#include "util/folders.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;

// The scratch folder becomes the working directory, so the relative paths in the tests and in the
// functions under test both resolve inside it.
class FoldersTest : public ::testing::Test {
 protected:
  // A bare file name has no parent path, and create_directories fails on an empty one.
  static void WriteFile(const fs::path& path, const std::string& text) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  // A missing file reads as empty text, so tests that must tell the two apart ask fs::exists.
  static std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  test::ScratchFolder work_{test::ScratchFolder::Enter::Yes};
};

// A leading slash means the working directory here, not the root of the file system.
TEST_F(FoldersTest, MkDirCreatesUnderTheWorkingDirectory) {
  ASSERT_TRUE(mkDir("/file/3.1.1/server").has_value());
  ASSERT_TRUE(mkDir("./db-migrate/back").has_value());
  EXPECT_TRUE(fs::is_directory(work_.path() / "file/3.1.1/server"));
  EXPECT_TRUE(fs::is_directory(work_.path() / "db-migrate/back"));
  EXPECT_TRUE(Exists("file/3.1.1"));
  EXPECT_FALSE(Exists("nothing-here"));
}

// In ./a/../../escape the first step up only cancels a and the second one leaves the folder, so
// the path has to be judged as a whole.
TEST_F(FoldersTest, MkDirRefusesPathsLeavingTheWorkingDirectory) {
  for (const char* outside : {"/../escape", "./a/../../escape", "../escape"}) {
    EXPECT_FALSE(mkDir(outside).has_value()) << outside;
  }
  EXPECT_FALSE(fs::exists(work_.path().parent_path() / "escape"));
}

TEST_F(FoldersTest, MkDirReportsAFileInTheWay) {
  WriteFile("blocker", "x");
  EXPECT_FALSE(mkDir("/blocker/sub").has_value());
}

// The second call must succeed without emptying the folder.
TEST_F(FoldersTest, InitFileServerCreatesOnceAndRefusesAFile) {
  ASSERT_TRUE(InitFileServer("/file").has_value());
  WriteFile("file/kept.txt", "kept");
  ASSERT_TRUE(InitFileServer("/file").has_value());
  EXPECT_EQ(ReadFile("file/kept.txt"), "kept");
  WriteFile("plain", "x");
  EXPECT_FALSE(InitFileServer("/plain").has_value());
}

// The target is replaced, not merged: a file that existed only in the old folder is gone
// afterwards.
TEST_F(FoldersTest, MoveDirReplacesTheTarget) {
  WriteFile("new/a.sql", "new");
  WriteFile("old/stale.sql", "stale");
  ASSERT_TRUE(MoveDir("new", "old").has_value());
  EXPECT_FALSE(fs::exists("new"));
  EXPECT_EQ(ReadFile("old/a.sql"), "new");
  EXPECT_FALSE(fs::exists("old/stale.sql"));
}

// The source has to be checked before the target is removed, or a missing source would cost the
// old folder.
TEST_F(FoldersTest, MoveDirWithoutSourceLeavesTheTargetAlone) {
  WriteFile("old/stale.sql", "stale");
  Result<void> moved = MoveDir("missing", "old");
  ASSERT_FALSE(moved.has_value());
  EXPECT_TRUE(moved.error().IsNotFound());
  EXPECT_EQ(ReadFile("old/stale.sql"), "stale");
}

// The parent of the target does not exist, so the rename fails and the source must still be whole.
TEST_F(FoldersTest, MoveDirReportsAFailedRename) {
  WriteFile("new/a.sql", "new");
  EXPECT_FALSE(MoveDir("new", "no-parent/target").has_value());
  EXPECT_EQ(ReadFile("new/a.sql"), "new");
}

}  // namespace
}  // namespace orvik
