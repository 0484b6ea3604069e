#pragma once
// The central data the reference server serves to shops: rows of the download tables, each
// with the change version it was last written or deleted at, and what it sends for them.
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/result.h"
#include "syn_base_table/syn_base_table.pb.h"

namespace orvik::central {

class ReferenceTables {
 public:
  // An empty path keeps the rows in memory.
  static Result<std::unique_ptr<ReferenceTables>> Open(const std::string& path);
  ~ReferenceTables();
  ReferenceTables(const ReferenceTables&) = delete;
  ReferenceTables& operator=(const ReferenceTables&) = delete;

  // Writes a row (its columns in statement order, keys are column names) and gives it the next
  // change version, which is returned.
  Result<int64_t> PutRow(const std::string& table, const std::string& key, const nlohmann::ordered_json& columns);
  // Marks a row deleted at the next change version.
  Result<int64_t> DeleteRow(const std::string& table, const std::string& key);

  // Names of the tables with a row changed after `version`.
  Result<std::vector<std::string>> ChangedTables(int64_t version);

  // The table's rows changed after the request's version, as statements, oldest change first;
  // for -1 every present row. Each message carries the highest version sent.
  Result<std::vector<syn::base::table::BaseSqlMsg>> RowsSince(const syn::base::table::UpdateTableMsg& request);

 private:
  explicit ReferenceTables(sqlite3* db) : db_(db) {}
  Result<int64_t> Write(const std::string& table, const std::string& key, const std::string* columns);

  std::mutex mutex_;
  sqlite3* db_;
};

}  // namespace orvik::central
