#pragma once
// How archive entry names reach the disk: libarchive takes and writes them as the platform's
// own path text.
#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <memory>
#include <string>

namespace orvik {

// archive_read_open_filename for a path of any characters.
int OpenArchiveFile(archive* in, const std::filesystem::path& path);

// The entry's name in UTF-8 whatever the process's locale; empty when the archive gives none.
// On Windows libarchive gives a name outside ASCII only in wide characters.
std::string ArchiveEntryName(archive_entry* entry);

// Makes `path` the name the disk writer creates for `entry`.
void SetArchiveEntryPath(archive_entry* entry, const std::filesystem::path& path);

// While it lives, entry names on this thread are written as UTF-8. libarchive turns them into
// the thread's locale first; under the process's "C" locale every non-ASCII name would be lost.
// Windows writes wide names and needs nothing.
class Utf8ArchiveNamesOnThisThread {
 public:
  Utf8ArchiveNamesOnThisThread();
  ~Utf8ArchiveNamesOnThisThread();
  Utf8ArchiveNamesOnThisThread(const Utf8ArchiveNamesOnThisThread&) = delete;
  Utf8ArchiveNamesOnThisThread& operator=(const Utf8ArchiveNamesOnThisThread&) = delete;

 private:
  struct SavedLocale;
  std::unique_ptr<SavedLocale> saved_;
};

}  // namespace orvik
