#include "platform/archive_names.h"

#include <windows.h>

#include <cwchar>

namespace orvik {

int OpenArchiveFile(archive* in, const std::filesystem::path& path) {
  return archive_read_open_filename_w(in, path.c_str(), 65536);
}

std::string ArchiveEntryName(archive_entry* entry) {
  if (const wchar_t* wide = archive_entry_pathname_w(entry)) {
    // A broken UTF-16 name turns into replacement characters instead of failing.
    const int length = static_cast<int>(std::wcslen(wide));
    std::string utf8(static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr)),
                     '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, length, utf8.data(), static_cast<int>(utf8.size()), nullptr, nullptr);
    return utf8;
  }
  const char* utf8 = archive_entry_pathname_utf8(entry);
  return utf8 != nullptr ? utf8 : "";
}

void SetArchiveEntryPath(archive_entry* entry, const std::filesystem::path& path) {
  archive_entry_copy_pathname_w(entry, path.c_str());
}

// Must be a complete type before the destructor below, where unique_ptr deletes it.
struct Utf8ArchiveNamesOnThisThread::SavedLocale {};

Utf8ArchiveNamesOnThisThread::Utf8ArchiveNamesOnThisThread() = default;
Utf8ArchiveNamesOnThisThread::~Utf8ArchiveNamesOnThisThread() = default;

}  // namespace orvik
