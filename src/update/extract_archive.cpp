#include "update/extract_archive.h"

#include <archive.h>
#include <archive_entry.h>
#ifndef _WIN32
#include <locale.h>
#endif

#include <memory>
#include <string>
#include <string_view>

#include "update/path_text.h"

namespace orvik {
namespace fs = std::filesystem;
namespace {

struct ReadCleanup {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteCleanup {
  void operator()(archive* a) const { archive_write_free(a); }
};

std::string ErrorOf(archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr ? text : "未知错误";
}

// A name as the archive gives it, in UTF-8 whatever the process's locale.
std::string Utf8Text(const char* utf8, const char* local) {
  if (utf8 != nullptr) return utf8;
  return local != nullptr ? local : "";
}

// A relative path without "..": it cannot lead out of the folder it is joined to.
bool StaysInside(const fs::path& relative) {
  if (relative.empty() || relative.has_root_name() || relative.has_root_directory()) return false;
  for (const auto& element : relative)
    if (element == "..") return false;
  return true;
}

// Where a link that sits at `name` ends up, relative to the extraction folder.
bool LinkStaysInside(const fs::path& name, const std::string& target) {
  fs::path to = Utf8Path(target);
  if (to.empty() || to.has_root_name() || to.has_root_directory()) return false;
  fs::path resolved = (name.parent_path() / to).lexically_normal();
  return resolved.empty() || resolved == "." || (*resolved.begin() != "..");
}

// The disk writer resolves names against the working directory, so every name gets the folder.
void SetEntryPath(archive_entry* entry, const fs::path& path) {
#ifdef _WIN32
  archive_entry_copy_pathname_w(entry, path.c_str());
#else
  archive_entry_copy_pathname(entry, path.c_str());
#endif
}

void SetEntryHardlink(archive_entry* entry, const fs::path& path) {
#ifdef _WIN32
  archive_entry_copy_hardlink_w(entry, path.c_str());
#else
  archive_entry_copy_hardlink(entry, path.c_str());
#endif
}

int OpenArchive(archive* in, const fs::path& path) {
#ifdef _WIN32
  return archive_read_open_filename_w(in, path.c_str(), 65536);
#else
  return archive_read_open_filename(in, path.c_str(), 65536);
#endif
}

Result<void> CopyData(archive* in, archive* out, const std::string& name) {
  for (;;) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int r = archive_read_data_block(in, &block, &size, &offset);
    if (r == ARCHIVE_EOF) return {};
    if (r < ARCHIVE_WARN) return Fail("解压 " + name + " 出错：" + ErrorOf(in));
    if (archive_write_data_block(out, block, size, offset) < ARCHIVE_WARN)
      return Fail("写入 " + name + " 出错：" + ErrorOf(out));
  }
}

// libarchive turns entry names into the thread's locale before it writes them; under the
// process's "C" locale every non-ASCII name would be lost. Windows writes wide names instead.
class Utf8NamesOnThisThread {
#ifndef _WIN32
 public:
  Utf8NamesOnThisThread() : utf8_(newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr)) {
    if (utf8_ != nullptr) previous_ = uselocale(utf8_);
  }
  ~Utf8NamesOnThisThread() {
    if (utf8_ == nullptr) return;
    uselocale(previous_);
    freelocale(utf8_);
  }

 private:
  locale_t utf8_;
  locale_t previous_ = nullptr;
#endif
};

}  // namespace

Result<int64_t> ExtractArchive(const fs::path& archivePath, const fs::path& folder) {
  Utf8NamesOnThisThread utf8Names;
  std::unique_ptr<archive, ReadCleanup> in(archive_read_new());
  std::unique_ptr<archive, WriteCleanup> out(archive_write_disk_new());
  if (!in || !out) return Fail("无法创建解压器");
  archive_read_support_format_rar(in.get());
  archive_read_support_format_rar5(in.get());
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS);
  if (OpenArchive(in.get(), archivePath) != ARCHIVE_OK)
    return Fail("无法打开压缩包 " + PathText(archivePath) + "：" + ErrorOf(in.get()));

  int64_t entries = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return Fail("读取压缩包出错：" + ErrorOf(in.get()));
    const std::string name = Utf8Text(archive_entry_pathname_utf8(entry), archive_entry_pathname(entry));
    const fs::path relative = Utf8Path(name);
    if (!StaysInside(relative)) return Fail("压缩包中的路径不在解压目录内：" + name);
    if (archive_entry_is_encrypted(entry)) return Fail("压缩包中的文件已加密：" + name);

    const fs::path target = folder / relative;
    std::error_code ec;
    const fs::file_status existing = fs::symlink_status(target, ec);
    const bool isFolder = archive_entry_filetype(entry) == AE_IFDIR;
    if (fs::exists(existing) && !(isFolder && fs::is_directory(existing))) return Fail("文件已存在：" + name);

    if (archive_entry_filetype(entry) == AE_IFLNK) {
      const std::string to = Utf8Text(archive_entry_symlink_utf8(entry), archive_entry_symlink(entry));
      if (!LinkStaysInside(relative, to)) return Fail("压缩包中的链接指向解压目录之外：" + name + " -> " + to);
    }
    if (const char* local = archive_entry_hardlink(entry); local != nullptr) {
      const std::string to = Utf8Text(archive_entry_hardlink_utf8(entry), local);
      if (!StaysInside(Utf8Path(to))) return Fail("压缩包中的链接指向解压目录之外：" + name + " -> " + to);
      SetEntryHardlink(entry, folder / Utf8Path(to));
    }
    SetEntryPath(entry, target);

    if (archive_write_header(out.get(), entry) < ARCHIVE_WARN) return Fail("解压 " + name + " 出错：" + ErrorOf(out.get()));
    if (auto copied = CopyData(in.get(), out.get(), name); !copied) return std::unexpected(copied.error());
    if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN)
      return Fail("解压 " + name + " 出错：" + ErrorOf(out.get()));
    ++entries;
  }
  if (archive_write_close(out.get()) < ARCHIVE_WARN) return Fail("解压出错：" + ErrorOf(out.get()));
  return entries;
}

}  // namespace orvik
