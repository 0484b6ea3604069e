#include "update/extract_archive.h"

#include <memory>
#include <string>
#include <string_view>

#include "platform/archive_names.h"
#include "update/path_text.h"
#include "util/disk_space.h"

namespace orvik {
namespace fs = std::filesystem;
namespace {

struct ReadCleanup {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteCleanup {
  void operator()(archive* a) const { archive_write_free(a); }
};

// libarchive gives a null text when it has recorded no error, and a std::string must not be built
// from null.
std::string ErrorOf(archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr ? text : "未知错误";
}

// A relative path without "..": it cannot lead out of the folder it is joined to.
bool StaysInside(const fs::path& relative) {
  // Both root tests are needed: on Windows "C:x" has a root name but no root directory, and "\x"
  // the reverse. Neither is absolute there, yet both leave the folder.
  if (relative.empty() || relative.has_root_name() || relative.has_root_directory()) return false;
  // Whole elements are compared, so "a..b" passes, while "a/../b" is refused although it would end
  // up inside.
  for (const auto& element : relative)
    if (element == "..") return false;
  return true;
}

// How often unpacking looks at the disk's free space.
constexpr int64_t kSpaceCheckEvery = 1 << 20;

// The bytes an archive has unpacked so far, held against the limits.
class UnpackedSize {
 public:
  UnpackedSize(const fs::path& folder, const ArchiveLimits& limits) : folder_(folder), limits_(limits) {}

  // Before an entry: its declared size must still fit.
  Result<void> Expect(const std::string& name, int64_t size) {
    // Subtracting keeps a huge declared size from overflowing a sum. With a limit of 1000 and 700
    // unpacked, 300 still fits and 301 does not.
    if (size > limits_.maxUnpackedBytes - total_) return TooLarge(name);
    return CheckFreeSpace(folder_, size, limits_.minFreeDisk);
  }

  // While an entry is written: what it really holds counts, whatever its header said.
  Result<void> Add(const std::string& name, size_t bytes) {
    total_ += static_cast<int64_t>(bytes);
    if (total_ > limits_.maxUnpackedBytes) return TooLarge(name);
    // Disk space is looked at once per MiB or more: with blocks of 400 KiB the third, at 1200 KiB,
    // triggers the check, and counting restarts from there.
    if (total_ - spaceCheckedAt_ < kSpaceCheckEvery) return {};
    spaceCheckedAt_ = total_;
    return CheckFreeSpace(folder_, 0, limits_.minFreeDisk);
  }

 private:
  Result<void> TooLarge(const std::string& name) const {
    return Fail("解压 " + name + " 时超过解压大小上限 " + std::to_string(limits_.maxUnpackedBytes) + " 字节");
  }

  fs::path folder_;
  ArchiveLimits limits_;
  int64_t total_ = 0;
  int64_t spaceCheckedAt_ = 0;
};

// Copies the current entry's contents; the end of its data is the one successful way out.
Result<void> CopyData(archive* in, archive* out, const std::string& name, UnpackedSize& unpacked) {
  for (;;) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int r = archive_read_data_block(in, &block, &size, &offset);
    if (r == ARCHIVE_EOF) return {};
    // libarchive's codes fall with severity: warnings (-20) are let through, while failed (-25)
    // and fatal (-30) stop the work.
    if (r < ARCHIVE_WARN) return Fail("解压 " + name + " 出错：" + ErrorOf(in));
    // Counted before the write, so the block that passes the limit never reaches the disk.
    if (auto counted = unpacked.Add(name, size); !counted) return counted;
    if (archive_write_data_block(out, block, size, offset) < ARCHIVE_WARN)
      return Fail("写入 " + name + " 出错：" + ErrorOf(out));
  }
}

}  // namespace

Result<int64_t> ExtractArchive(const fs::path& archivePath, const fs::path& folder, const ArchiveLimits& limits) {
  Utf8ArchiveNamesOnThisThread utf8Names;
  std::unique_ptr<archive, ReadCleanup> in(archive_read_new());
  std::unique_ptr<archive, WriteCleanup> out(archive_write_disk_new());
  if (!in || !out) return Fail("无法创建解压器");
  archive_read_support_format_rar(in.get());
  archive_read_support_format_rar5(in.get());
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS);
  if (OpenArchiveFile(in.get(), archivePath) != ARCHIVE_OK)
    return Fail("无法打开压缩包 " + PathText(archivePath) + "：" + ErrorOf(in.get()));

  UnpackedSize unpacked(folder, limits);
  int64_t entries = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return Fail("读取压缩包出错：" + ErrorOf(in.get()));
    const std::string name = ArchiveEntryName(entry);
    if (entries == limits.maxEntries)
      return Fail("压缩包中的条目超过上限 " + std::to_string(limits.maxEntries) + " 个");
    const fs::path relative = Utf8Path(name);
    if (!StaysInside(relative)) return Fail("压缩包中的路径不在解压目录内：" + name);
    if (archive_entry_is_encrypted(entry)) return Fail("压缩包中的文件已加密：" + name);
    const auto type = archive_entry_filetype(entry);
    if (archive_entry_hardlink(entry) != nullptr || (type != AE_IFREG && type != AE_IFDIR))
      return Fail("压缩包中含有链接或特殊文件：" + name);

    const fs::path target = folder / relative;
    std::error_code ec;
    const fs::file_status existing = fs::symlink_status(target, ec);
    if (fs::exists(existing) && !(type == AE_IFDIR && fs::is_directory(existing))) return Fail("文件已存在：" + name);
    if (auto fits = unpacked.Expect(name, archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0); !fits)
      return std::unexpected(fits.error());
    // The disk writer resolves names against the working directory, so every name gets the folder.
    SetArchiveEntryPath(entry, target);

    if (archive_write_header(out.get(), entry) < ARCHIVE_WARN) return Fail("解压 " + name + " 出错：" + ErrorOf(out.get()));
    if (auto copied = CopyData(in.get(), out.get(), name, unpacked); !copied) return std::unexpected(copied.error());
    if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN)
      return Fail("解压 " + name + " 出错：" + ErrorOf(out.get()));
    ++entries;
  }
  if (archive_write_close(out.get()) < ARCHIVE_WARN) return Fail("解压出错：" + ErrorOf(out.get()));
  return entries;
}

}  // namespace orvik
