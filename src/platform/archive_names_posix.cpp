#include "platform/archive_names.h"

#include <locale.h>

namespace orvik {

int OpenArchiveFile(archive* in, const std::filesystem::path& path) {
  return archive_read_open_filename(in, path.c_str(), 65536);
}

std::string ArchiveEntryName(archive_entry* entry) {
  if (const char* utf8 = archive_entry_pathname_utf8(entry)) return utf8;
  const char* local = archive_entry_pathname(entry);
  return local != nullptr ? local : "";
}

void SetArchiveEntryPath(archive_entry* entry, const std::filesystem::path& path) {
  archive_entry_copy_pathname(entry, path.c_str());
}

struct Utf8ArchiveNamesOnThisThread::SavedLocale {
  locale_t utf8;
  locale_t previous;
};

Utf8ArchiveNamesOnThisThread::Utf8ArchiveNamesOnThisThread() {
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  // If the locale cannot be created, saved_ stays empty and the thread keeps its current one.
  if (utf8 != nullptr) saved_ = std::make_unique<SavedLocale>(SavedLocale{utf8, uselocale(utf8)});
}

Utf8ArchiveNamesOnThisThread::~Utf8ArchiveNamesOnThisThread() {
  if (!saved_) return;
  // The previous locale returns first, because a locale still in use must not be freed.
  uselocale(saved_->previous);
  freelocale(saved_->utf8);
}

}  // namespace orvik
