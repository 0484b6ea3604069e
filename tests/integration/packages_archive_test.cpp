// Package archives: real RAR 4 and RAR 5 archives made by the RAR archiver, archives built here
// with hostile names and links, and unpacking into a package folder that an earlier attempt
// left files in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <limits>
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
  // Directory symlinks are listed but not entered, which is the iterator's default, so a link that
  // points upward cannot lead this listing out of `folder` or into a loop.
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // The UTF-8 bytes are copied one by one into a plain string, so the result compares equal to
    // the Chinese literals in the expectations whatever the platform's narrow encoding is.
    std::u8string relative = entry.path().lexically_relative(folder).generic_u8string();
    std::string line(relative.begin(), relative.end());
    if (entry.is_symlink()) line += " -> " + fs::read_symlink(entry.path()).string();
    out.push_back(line);
  }
  // Directory order is unspecified. Sorting is what lets the tests use ElementsAre and compare two
  // snapshots with ==.
  std::sort(out.begin(), out.end());
  return out;
}

class PackageArchiveTest : public ::testing::Test {
 protected:
  // Nothing but the empty package folder exists under file/3.2.0 at the start, so after a refused
  // archive the tests can expect exactly {"pkg"} there. The path is relative and relies on
  // folder_, constructed before SetUp runs, having entered the scratch folder.
  void SetUp() override { fs::create_directories("file/3.2.0/pkg"); }
  test::ScratchFolder folder_{test::ScratchFolder::Enter::Yes};
  const fs::path package_ = "file/3.2.0/pkg";
};

TEST_F(PackageArchiveTest, BuiltArchiveUnpacksFoldersFilesAndChineseNames) {
  test::WriteRarArchive("p.rar", {{"update.inf", "[update]\nversion=3.2.0\n"},
                                     {"bin", "", Type::Folder},
                                     {"bin/服务器.exe", std::string(5000, 'x')},
                                     {"docs/说明/readme.txt", "read me"}});
  auto unpacked = UnpackPackage("p.rar", package_);
  ASSERT_TRUE(unpacked) << unpacked.error().message;
  // The count covers the archive's own entries: three files and the folder "bin". The folders
  // "docs" and "docs/说明" are created on the way to readme.txt and are not counted, although the
  // tree below lists them.
  EXPECT_EQ(*unpacked, 4);
  EXPECT_THAT(Tree(package_), ::testing::ElementsAre("bin", "bin/服务器.exe", "docs", "docs/说明", "docs/说明/readme.txt",
                                                     "update.inf"));
  EXPECT_EQ(Read(package_ / "update.inf"), "[update]\nversion=3.2.0\n");
  EXPECT_EQ(fs::file_size(package_ / fs::path(u8"bin/服务器.exe")), 5000u);
  // Six paths lie inside the package, and seen from one level up there are seven, the extra one
  // being "pkg" itself. A leftover working folder would make it more.
  EXPECT_EQ(Tree("file/3.2.0").size(), Tree(package_).size() + 1) << "no unpacking folder is left beside";
}

TEST_F(PackageArchiveTest, RealArchivesUnpackAndBrokenOrLinkedOnesFailCleanly) {
  auto compressed = UnpackPackage(kRealArchives / "rar5-compressed.rar", package_);
  ASSERT_TRUE(compressed) << compressed.error().message;
  EXPECT_EQ(fs::file_size(package_ / "test.bin"), 1200u);

  const std::vector<std::string> before = Tree(package_);
  struct Case {
    const char* archive;
    const char* reason;
  };
  for (const Case& c : {Case{"rar4-encrypted.rar", ""}, Case{"rar5-corrupt.rar", ""},
                        Case{"rar4-basic.rar", "压缩包中含有链接或特殊文件：testlink"},
                        // its link comes after four entries with Japanese names, each read whole
                        Case{"rar4-unicode-names.rar", "压缩包中含有链接或特殊文件：表だよ/ファイル"}}) {
    auto failed = UnpackPackage(kRealArchives / c.archive, package_);
    ASSERT_FALSE(failed) << c.archive;
    EXPECT_FALSE(failed.error().message.empty());
    EXPECT_THAT(failed.error().message, HasSubstr(c.reason)) << c.archive;
    EXPECT_EQ(Tree(package_), before) << c.archive << " adds nothing";
  }
  EXPECT_EQ(Tree("file/3.2.0").size(), before.size() + 1);
}

TEST_F(PackageArchiveTest, HostileEntriesAreRefusedAndNothingLandsOutside) {
  struct Case {
    const char* what;
    std::vector<RarEntry> entries;
    const char* reason;
  };
  // Several cases put a harmless entry before the bad one, such as ok.txt before ../escape.txt, to
  // show that the whole archive is refused and the good part does not stay behind.
  // "a/../../escape.txt" climbs one level out, since the first ".." cancels "a" and the second
  // leaves the folder. A link to a.txt in the same archive is refused too, so the rule is about
  // links as such and not about their targets.
  const Case cases[] = {
      {"parent folder", {{"ok.txt", "1"}, {"../escape.txt", "x"}}, "不在解压目录内"},
      {"parent inside a path", {{"a/../../escape.txt", "x"}}, "不在解压目录内"},
      {"absolute path", {{"/tmp/escape.txt", "x"}}, "不在解压目录内"},
      {"link leading up", {{"up", "../../escape", Type::Link}}, "含有链接或特殊文件：up"},
      {"absolute link", {{"passwd", "/etc/passwd", Type::Link}}, "含有链接或特殊文件：passwd"},
      {"link inside", {{"a.txt", "a"}, {"b.txt", "a.txt", Type::Link}}, "含有链接或特殊文件：b.txt"},
      // Each link stays inside on its own, yet on disk each climbs one folder higher.
      {"chain of links",
       {{"d", ".", Type::Link}, {"x", "d/..", Type::Link}, {"y", "x/..", Type::Link}, {"z", "y/..", Type::Link},
        {"w", "z/..", Type::Link}},
       "含有链接或特殊文件：d"},
      {"the same file twice", {{"twice.txt", "1"}, {"twice.txt", "2"}}, ""},
      {"a damaged entry", {{"first.txt", "1"}, {"second.txt", "2", Type::File, true}}, ""},
  };
  for (const Case& c : cases) {
    // The same file name is written over for each case. The package folder is shared as well, so a
    // case that left something behind would also make the later ones fail.
    test::WriteRarArchive("hostile.rar", c.entries);
    auto unpacked = UnpackPackage("hostile.rar", package_);
    ASSERT_FALSE(unpacked) << c.what;
    EXPECT_THAT(unpacked.error().message, HasSubstr(c.reason)) << c.what;
    EXPECT_TRUE(Tree(package_).empty()) << c.what;
    // One level up is covered here: "../escape.txt" from file/3.2.0/pkg would land in file/3.2.0.
    // The next line looks two and three levels up and at the absolute path.
    EXPECT_EQ(Tree("file/3.2.0"), std::vector<std::string>{"pkg"}) << c.what;
    EXPECT_FALSE(fs::exists("escape.txt") || fs::exists("file/escape.txt") || fs::exists("/tmp/escape.txt")) << c.what;
  }
}

TEST_F(PackageArchiveTest, ArchivesBeyondTheLimitsFailAndLeaveNothing) {
  // The sizes are chosen for the limits below: three entries with 1 + 3000 + 3000 = 6001 unpacked
  // bytes.
  test::WriteRarArchive("p.rar", {{"update.inf", "i"}, {"a.bin", std::string(3000, 'a')}, {"b.bin", std::string(3000, 'b')}});
  struct Case {
    const char* what;
    ArchiveLimits limits;
    const char* reason;
  };
  // With a limit of 5000 bytes, update.inf and a.bin come to 3001 and fit, and b.bin would bring
  // the sum to 6001, so b.bin is the name in the message. The disk floor is the largest int64_t,
  // which no real disk has free, so that case fails on any machine. Limits not named in an
  // initializer keep their defaults.
  const Case cases[] = {
      {"too many entries", {.maxEntries = 2}, "压缩包中的条目超过上限 2 个"},
      {"too large unpacked", {.maxUnpackedBytes = 5000}, "解压 b.bin 时超过解压大小上限 5000 字节"},
      {"disk floor", {.minFreeDisk = std::numeric_limits<int64_t>::max()}, "磁盘剩余空间不足"},
  };
  for (const Case& c : cases) {
    auto unpacked = UnpackPackage("p.rar", package_, c.limits);
    ASSERT_FALSE(unpacked) << c.what;
    EXPECT_THAT(unpacked.error().message, HasSubstr(c.reason)) << c.what;
    EXPECT_EQ(Tree("file/3.2.0"), std::vector<std::string>{"pkg"}) << c.what;
  }
  // Both limits are met exactly, 3 entries and 6001 bytes, which shows that a limit is the highest
  // value still allowed.
  auto fits = UnpackPackage("p.rar", package_, {.maxEntries = 3, .maxUnpackedBytes = 6001});
  ASSERT_TRUE(fits) << fits.error().message;
  EXPECT_EQ(*fits, 3);
}

TEST_F(PackageArchiveTest, UnpackingAgainReplacesWhatAnEarlierAttemptLeft) {
  // The temporary stream is closed at the end of the statement, so the old content is on disk
  // before the archive is unpacked.
  std::ofstream(package_ / "app.exe") << "old";
  fs::create_directories(package_ / "lib");
  std::ofstream(package_ / "lib/old.dll") << "old";
  test::WriteRarArchive("p.rar", {{"app.exe", "new"}, {"lib/new.dll", "new"}, {"update.inf", "i"}});
  auto unpacked = UnpackPackage("p.rar", package_);
  ASSERT_TRUE(unpacked) << unpacked.error().message;
  EXPECT_EQ(Read(package_ / "app.exe"), "new");
  // lib/old.dll is gone although the archive also has a "lib" folder: the earlier content is
  // replaced as a whole, not merged with the new files.
  EXPECT_THAT(Tree(package_), ::testing::ElementsAre("app.exe", "lib", "lib/new.dll", "update.inf"));

  // The extractor itself still refuses to write over a file.
  auto again = ExtractArchive("p.rar", package_);
  // app.exe is the first entry of p.rar and is still there from the unpacking above, so it is the
  // name reported. UnpackPackage succeeded over an existing app.exe, so the replacing is its work
  // and not the extractor's.
  ASSERT_FALSE(again);
  EXPECT_THAT(again.error().message, HasSubstr("文件已存在：app.exe"));
}

}  // namespace
}  // namespace orvik
