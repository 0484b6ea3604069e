/*
 * Lays out on disk what the agent reads at start: its JSON settings in its own folder and the
 * enciphered shop login in the folder above. WriteAgentFolder creates the folders first and then
 * relies on WriteSystemIni, which creates none itself.
 */
#include "support/agent_folder.h"

#include <fstream>

#include "util/power_des.h"

namespace orvik::test {

std::string KelvoCipher(const std::string& text, const std::string& key) {
  return PowerDes::PowerEncryStr(text, key).value();
}

void WriteAgentFolder(const std::filesystem::path& agentDir, const nlohmann::json& config,
                      const ShopDatabaseLogin& database) {
  std::filesystem::create_directories(agentDir);
  std::ofstream(agentDir / "config.json") << config.dump();
  WriteSystemIni(agentDir, database);
}

void WriteSystemIni(const std::filesystem::path& agentDir, const ShopDatabaseLogin& database) {
  // The stream is a temporary, so the file is flushed and closed before the function returns.
  std::ofstream(agentDir.parent_path() / "System.ini")
      << "[DataBase]\nFile=127.0.0.1," << database.port << ":" << database.database
      << "\nUserName=" << KelvoCipher(database.user) << "\nPassword=" << KelvoCipher(database.password) << "\n";
}

}  // namespace orvik::test
