#pragma once
// What shops upload to the reference server: each shop's rows kept in a database of its own,
// where the uploaded statements are applied as the shop applies the server's.
#include <sqlite3.h>

#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"
#include "syn_base_table/syn_base_table.pb.h"

namespace orvik::central {

class ShopUploads {
 public:
  // Shop databases are files "<folder>/<tenant>-<shop>.db"; an empty folder keeps them in memory.
  explicit ShopUploads(std::string folder) : folder_(std::move(folder)) {}
  ~ShopUploads();
  ShopUploads(const ShopUploads&) = delete;
  ShopUploads& operator=(const ShopUploads&) = delete;

  // Applies one uploaded stream whole or not at all: per row the update when the key is
  // present, else the insert, or the delete. A table is created at its first insert.
  Result<void> Apply(const std::string& tenant, const std::string& shop,
                     const std::vector<syn::base::table::BaseSqlMsg>& rows);

  // The rows of a query on a shop's database, each as a JSON object.
  Result<std::vector<nlohmann::json>> Query(const std::string& tenant, const std::string& shop, const std::string& sql);

 private:
  Result<sqlite3*> ShopDb(const std::string& tenant, const std::string& shop);

  std::string folder_;
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, sqlite3*> shops_;
};

}  // namespace orvik::central
