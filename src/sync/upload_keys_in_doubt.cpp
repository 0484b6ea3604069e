#include "sync/upload_keys_in_doubt.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include "util/replace_file.h"

namespace orvik {

namespace {

// A superseded upload run may still be at work beside the current one.
std::mutex& FileMutex() {
  static std::mutex mutex;
  return mutex;
}

// The file as {"table": ["key literal", ...], ...}.
Result<nlohmann::json> Load() {
  std::ifstream in(kUploadKeysInDoubtFile, std::ios::binary);
  if (!in) return nlohmann::json::object();
  nlohmann::json all = nlohmann::json::parse(in, nullptr, false);
  if (!all.is_object()) return Fail(std::string("读取未确认上传记录出错: ") + kUploadKeysInDoubtFile);
  return all;
}

Result<void> Save(const nlohmann::json& all) {
  if (all.empty()) {
    std::error_code ignored;
    std::filesystem::remove(kUploadKeysInDoubtFile, ignored);
    return {};
  }
  return ReplaceFile(kUploadKeysInDoubtFile, all.dump());
}

std::vector<std::string> KeysOf(const nlohmann::json& all, const std::string& table) {
  std::vector<std::string> keys;
  auto found = all.find(table);
  if (found == all.end() || !found->is_array()) return keys;
  for (const auto& key : *found)
    if (key.is_string()) keys.push_back(key.get<std::string>());
  return keys;
}

// An unreadable file is written anew: what it held cannot be read anyway, and keeping it
// would leave every later upload without this safety net.
nlohmann::json LoadOrEmpty() { return Load().value_or(nlohmann::json::object()); }

}  // namespace

Result<std::vector<std::string>> KeysInDoubt(const std::string& table) {
  std::lock_guard lock(FileMutex());
  auto all = Load();
  if (!all) return std::unexpected(all.error());
  return KeysOf(*all, table);
}

Result<void> RememberKeysInDoubt(const std::string& table, const std::vector<std::string>& keys) {
  if (keys.empty()) return {};
  std::lock_guard lock(FileMutex());
  nlohmann::json all = LoadOrEmpty();
  std::vector<std::string> remembered = KeysOf(all, table);
  std::set<std::string> known(remembered.begin(), remembered.end());
  for (const std::string& key : keys)
    if (known.insert(key).second) remembered.push_back(key);
  all[table] = remembered;
  return Save(all);
}

Result<void> ForgetKeysInDoubt(const std::string& table) {
  std::lock_guard lock(FileMutex());
  nlohmann::json all = LoadOrEmpty();
  if (all.erase(table) == 0) return {};
  return Save(all);
}

}  // namespace orvik
