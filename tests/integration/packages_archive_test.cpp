// Package archives: real RAR 4 and RAR 5 archives made by the RAR archiver, archives built here
// with hostile names and links, and unpacking into a package folder that an earlier attempt
// left files in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "integration/packages_rar_writer.h"
#include "support/scratch_folder.h"
#include "update/extract_archive.h"
#include "update/unpack_package.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using test::RarEntry;
using Type = RarEntry::Type;

const fs::path kRealArchives = ORVIK_RAR_FIXTURES;

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every path below `folder`, relative to it, "/" between folders; links marked with " -> ".
std::vector<std::string> Tree(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::u8string relative = entry.path().lexically_relative(folder).generic_u8string();
    std::string line(relative.begin(), relative.end());
    if (entry.is_symlink()) line += " -> " + fs::read_symlink(entry.path()).string();
    out.push_back(line);
  }
  std::sort(out.begin(), out.end());
  return out;
}

class PackageArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories("file/3.2.0/pkg"); }
  test::ScratchFolder folder_{test::ScratchFolder::Enter::Yes};
  const fs::path package_ = "file/3.2.0/pkg";
};

TEST_F(PackageArchiveTest, BuiltArchiveUnpacksFoldersFilesAndChineseNames) {
  test::WriteRarArchive("p.rar", {{"update.inf", "[update]\nversion=3.2.0\n"},
                                     {"bin", "", Type::Folder},
                                     {"bin/服务器.exe", std::string(5000, 'x')},
                                     {"docs/说明/readme.txt", "read me"},
                                     {"bin/current", "服务器.exe", Type::Link}});
  auto unpacked = UnpackPackage("p.rar", package_);
  ASSERT_TRUE(unpacked) << unpacked.error().message;
  EXPECT_EQ(*unpacked, 5);
  EXPECT_THAT(Tree(package_), ::testing::ElementsAre("bin", "bin/current -> 服务器.exe", "bin/服务器.exe", "docs",
                                                     "docs/说明", "docs/说明/readme.txt", "update.inf"));
  EXPECT_EQ(Read(package_ / "update.inf"), "[update]\nversion=3.2.0\n");
  EXPECT_EQ(fs::file_size(package_ / fs::path(u8"bin/服务器.exe")), 5000u);
  EXPECT_EQ(Tree("file/3.2.0").size(), Tree(package_).size() + 1) << "no unpacking folder is left beside";
}

TEST_F(PackageArchiveTest, RealArchivesUnpackAndBrokenOnesFailCleanly) {
  auto basic = UnpackPackage(kRealArchives / "rar4-basic.rar", package_);
  ASSERT_TRUE(basic) << basic.error().message;
  EXPECT_THAT(Tree(package_), ::testing::IsSupersetOf({"test.txt", "testdir/test.txt", "testlink -> test.txt"}));

  auto compressed = UnpackPackage(kRealArchives / "rar5-compressed.rar", package_);
  ASSERT_TRUE(compressed) << compressed.error().message;
  EXPECT_EQ(fs::file_size(package_ / "test.bin"), 1200u);

  fs::create_directories("file/3.2.0/jp");
  auto unicode = UnpackPackage(kRealArchives / "rar4-unicode-names.rar", "file/3.2.0/jp");
  ASSERT_TRUE(unicode) << unicode.error().message;
  for (const std::string& path : Tree("file/3.2.0/jp")) {
    if (auto arrow = path.find(" -> "); arrow != std::string::npos) {
      fs::path resolved = (fs::path("file/3.2.0/jp") / path.substr(0, arrow)).parent_path() / path.substr(arrow + 4);
      EXPECT_EQ(*resolved.lexically_normal().begin(), "file") << path;
    }
  }
  EXPECT_GE(Tree("file/3.2.0/jp").size(), 4u);

  const std::vector<std::string> before = Tree(package_);
  for (const char* broken : {"rar4-encrypted.rar", "rar5-corrupt.rar"}) {
    auto failed = UnpackPackage(kRealArchives / broken, package_);
    EXPECT_FALSE(failed) << broken;
    if (!failed) continue;
    EXPECT_FALSE(failed.error().message.empty());
    EXPECT_EQ(Tree(package_), before) << broken << " adds nothing";
  }
  EXPECT_EQ(Tree("file/3.2.0").size(), before.size() + Tree("file/3.2.0/jp").size() + 2);
}

TEST_F(PackageArchiveTest, HostileEntriesAreRefusedAndNothingLandsOutside) {
  struct Case {
    const char* what;
    std::vector<RarEntry> entries;
    const char* reason;
  };
  const Case cases[] = {
      {"parent folder", {{"ok.txt", "1"}, {"../escape.txt", "x"}}, "不在解压目录内"},
      {"parent inside a path", {{"a/../../escape.txt", "x"}}, "不在解压目录内"},
      {"absolute path", {{"/tmp/escape.txt", "x"}}, "不在解压目录内"},
      {"link leading up", {{"up", "../../escape", Type::Link}}, "指向解压目录之外"},
      {"link from a subfolder", {{"sub/up", "../../x", Type::Link}}, "指向解压目录之外"},
      {"absolute link", {{"passwd", "/etc/passwd", Type::Link}}, "指向解压目录之外"},
      {"writing through a link", {{"sub", "", Type::Folder}, {"via", "sub", Type::Link}, {"via/x.txt", "x"}}, ""},
      {"the same file twice", {{"twice.txt", "1"}, {"twice.txt", "2"}}, ""},
      {"a damaged entry", {{"first.txt", "1"}, {"second.txt", "2", Type::File, true}}, ""},
  };
  for (const Case& c : cases) {
    test::WriteRarArchive("hostile.rar", c.entries);
    auto unpacked = UnpackPackage("hostile.rar", package_);
    ASSERT_FALSE(unpacked) << c.what;
    EXPECT_THAT(unpacked.error().message, HasSubstr(c.reason)) << c.what;
    EXPECT_TRUE(Tree(package_).empty()) << c.what;
    EXPECT_EQ(Tree("file/3.2.0"), std::vector<std::string>{"pkg"}) << c.what;
    EXPECT_FALSE(fs::exists("escape.txt") || fs::exists("file/escape.txt") || fs::exists("/tmp/escape.txt")) << c.what;
  }
}

TEST_F(PackageArchiveTest, UnpackingAgainReplacesWhatAnEarlierAttemptLeft) {
  std::ofstream(package_ / "app.exe") << "old";
  fs::create_directories(package_ / "lib");
  std::ofstream(package_ / "lib/old.dll") << "old";
  test::WriteRarArchive("p.rar", {{"app.exe", "new"}, {"lib/new.dll", "new"}, {"update.inf", "i"}});
  auto unpacked = UnpackPackage("p.rar", package_);
  ASSERT_TRUE(unpacked) << unpacked.error().message;
  EXPECT_EQ(Read(package_ / "app.exe"), "new");
  EXPECT_THAT(Tree(package_), ::testing::ElementsAre("app.exe", "lib", "lib/new.dll", "update.inf"));

  // The extractor itself still refuses to write over a file.
  auto again = ExtractArchive("p.rar", package_);
  ASSERT_FALSE(again);
  EXPECT_THAT(again.error().message, HasSubstr("文件已存在：app.exe"));
}

}  // namespace
}  // namespace orvik
