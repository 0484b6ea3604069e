// Exclusive creation: a new name is made and written; a name already held, by a file or by a
// link, is refused and nothing is written through it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/new_file.h"
#include "support/scratch_folder.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(CreateNewFile, MakesANewNameAndRefusesOneAlreadyHeld) {
  test::ScratchFolder folder;
  const fs::path fresh = folder.path() / fs::path(u8"新文件.part-1");
  std::error_code ec;
  {
    FileHandle file = CreateNewFile(fresh, ec);
    ASSERT_TRUE(file) << ec.message();
    EXPECT_FALSE(ec);
    EXPECT_EQ(std::fwrite("body", 1, 4, file.get()), 4u);
  }
  EXPECT_EQ(Read(fresh), "body");

  EXPECT_FALSE(CreateNewFile(fresh, ec));
  EXPECT_EQ(ec, std::errc::file_exists);
  EXPECT_EQ(Read(fresh), "body") << "an existing file is left as it was";

  // A link left where the new file goes, pointing at a file that does not exist yet.
  const fs::path target = folder.path() / "elsewhere.txt";
  const fs::path link = folder.path() / "link.part-2";
  std::error_code linkError;
  fs::create_symlink(target, link, linkError);
  if (!linkError) {
    EXPECT_FALSE(CreateNewFile(link, ec));
    EXPECT_EQ(ec, std::errc::file_exists);
    EXPECT_FALSE(fs::exists(target)) << "nothing is created through a link";
  }

  EXPECT_FALSE(CreateNewFile(folder.path() / "no such folder" / "f", ec));
  EXPECT_TRUE(ec);
}

}  // namespace
}  // namespace orvik
