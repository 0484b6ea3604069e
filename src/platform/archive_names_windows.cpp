/*
 * Passes paths to libarchive through its wide-character calls; the locale guard does nothing here.
 */
#include "platform/archive_names.h"

namespace orvik {

int OpenArchiveFile(archive* in, const std::filesystem::path& path) {
  return archive_read_open_filename_w(in, path.c_str(), 65536);
}

void SetArchiveEntryPath(archive_entry* entry, const std::filesystem::path& path) {
  archive_entry_copy_pathname_w(entry, path.c_str());
}

// Must be a complete type before the destructor below, where unique_ptr deletes it.
struct Utf8ArchiveNamesOnThisThread::SavedLocale {};

Utf8ArchiveNamesOnThisThread::Utf8ArchiveNamesOnThisThread() = default;
Utf8ArchiveNamesOnThisThread::~Utf8ArchiveNamesOnThisThread() = default;

}  // namespace orvik
