#pragma once
// The reference server's own database (SQLite): what it knows about the shops that talk to it.
// Beside it: the download tables with a change version per row, and what shops upload.
#include <sqlite3.h>

#include <memory>
#include <mutex>
#include <string>

#include "core/result.h"
#include "reference_tables.h"
#include "shop_uploads.h"

namespace orvik::central {

class ReferenceStore {
 public:
  // An empty path keeps the store in memory for the server's lifetime.
  static Result<std::unique_ptr<ReferenceStore>> Open(const std::string& path);
  ~ReferenceStore();
  ReferenceStore(const ReferenceStore&) = delete;
  ReferenceStore& operator=(const ReferenceStore&) = delete;

  // Remembers that a shop of a tenant greeted the server, and when.
  Result<void> NoteGreeting(const std::string& tenant, const std::string& shop);

  // How many times the shop greeted; 0 for a shop never seen.
  Result<int64_t> GreetingCount(const std::string& tenant, const std::string& shop);

  // The central rows served to shops, and what shops uploaded.
  ReferenceTables& Tables() { return *tables_; }
  ShopUploads& Uploads() { return *uploads_; }

 private:
  explicit ReferenceStore(sqlite3* db) : db_(db) {}
  Result<void> Execute(const char* sql);
  Error LastError() const;

  std::mutex mutex_;
  sqlite3* db_;
  std::unique_ptr<ReferenceTables> tables_;
  std::unique_ptr<ShopUploads> uploads_;
};

}  // namespace orvik::central
